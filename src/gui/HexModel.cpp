/*
 * Presents a HexView as a Qt table and wraps it in a page that adds a jump-to-address field. The
 * table asks for data one cell at a time, so HexModel fetches a whole row from the view and keeps
 * only the most recent one. Any Changed signal from the view resets the model and drops that
 * cached row. HexPage lays the grid out with a fixed font and fixed row and column sizes, and
 * keeps the field's placeholder on the grid's first address. Both classes subscribe to the view's
 * Changed signal and unsubscribe in their destructors.
 */
#include "gui/HexModel.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "app/SmallDialogs.hpp"
#include "gui/Text.hpp"
#include "gui/texts.hpp"

namespace px800::gui {

HexModel::HexModel(view::HexView& view, QObject* parent)
    : QAbstractTableModel(parent), view_(view) {
  connection_ = view.Changed.Connect([this] {
    // The cache is cleared between begin and end of the reset, so no attached view is served a row
    // from the old data.
    beginResetModel();
    cached_.reset();
    endResetModel();
  });
}

HexModel::~HexModel() {
  view_.Changed.Disconnect(connection_);
}

int HexModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Qt counts rows as int, so the count is clamped to INT_MAX. A 4 MiB image at 16 bytes a row is
  // 262144 rows, far below it.
  return static_cast<int>(std::min<std::size_t>(view_.RowCount(), INT_MAX));
}

int HexModel::columnCount(const QModelIndex& parent) const {
  // The table is flat with 18 columns: the address at 0, byte cells at 1 to 16, and characters at
  // 17. Child indexes have none.
  return parent.isValid() ? 0 : kCharactersColumn + 1;
}

const view::HexView::Row& HexModel::RowAt(int row) const {
  // The cache is keyed by row number only and holds one row. The returned reference stays valid
  // only until another row is asked for or the model resets.
  if (!cached_ || cached_->first != row) {
    cached_.emplace(row, view_.RowAt(static_cast<std::size_t>(row)));
  }
  return cached_->second;
}

QVariant HexModel::data(const QModelIndex& index, int role) const {
  // Indexes past the current row count yield an empty variant, not a view lookup.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::TextAlignmentRole) {
    return index.column() == kCharactersColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                               : QVariant(Qt::AlignCenter);
  }
  if (role != Qt::DisplayRole) return {};
  const view::HexView::Row& row = RowAt(index.row());
  if (index.column() == kAddressColumn) return Q(row.Address);
  if (index.column() == kCharactersColumn) return Q(row.Characters);
  // Columns 1 to 16 map to Cells[0] to Cells[15].
  return Q(row.Cells[static_cast<std::size_t>(index.column() - 1)]);
}

QVariant HexModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  // Only the byte columns get labels from HexView::Header. The address and characters columns get
  // an empty string, which shows as a blank header.
  if (section > kAddressColumn && section < kCharactersColumn) {
    return Q(view::HexView::Header()[static_cast<std::size_t>(section - 1)]);
  }
  return QString();
}

HexPage::HexPage(view::HexView& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      model_(new HexModel(view, this)),
      table_(new QTableView(this)),
      goTo_(new QLineEdit(this)) {
  goTo_->setObjectName(QStringLiteral("GoToAddress"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QShown(texts::kGoToAddress), this));
  goTo_->setMaximumWidth(160);
  bar->addWidget(goTo_);
  bar->addStretch();
  layout->addLayout(bar);
  layout->addWidget(table_);

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  table_->setFont(fixed);
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  // Rows of one height, so that a 4-MiB image needs no row measured.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Every row gets the same height, the font's line height plus 4 px, so the vertical header never
  // measures rows one by one.
  table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 4);
  const QFontMetrics metrics(fixed);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Column widths come from sample strings in the fixed font: "0x" plus eight digits for the
  // address, two spaces and a letter for each byte cell, and sixteen wide 'W's for the characters.
  table_->setColumnWidth(HexModel::kAddressColumn, metrics.horizontalAdvance("0x00000000") + 16);
  for (int c = 1; c < HexModel::kCharactersColumn; ++c) {
    table_->setColumnWidth(c, metrics.horizontalAdvance("  F") + 12);
  }
  table_->setColumnWidth(HexModel::kCharactersColumn,
                         metrics.horizontalAdvance(QString(16, QChar('W'))) + 16);
  QObject::connect(goTo_, &QLineEdit::returnPressed, this, [this] { GoTo(goTo_->text()); });
  // The hint is the first address the grid shows: the chip's flash start, or its data area's.
  const auto hint = [this] {
    goTo_->setPlaceholderText(view_.RowCount() > 0 ? Q(view_.RowAt(0).Address) : QString());
  };
  // The hint is set once now and again on every Changed. It is empty when the grid has no rows.
  hint();
  connection_ = view_.Changed.Connect(hint);
}

HexPage::~HexPage() {
  view_.Changed.Disconnect(connection_);
}

QString HexPage::Hint() const {
  return goTo_->placeholderText();
}

bool HexPage::GoTo(const QString& address) {
  // No parsed number, or an address that RowOf places in no row, both leave row empty and the jump
  // fails.
  const auto value = app::DialogNumber(S(address));
  const auto row = value ? view_.RowOf(*value) : std::nullopt;
  // A failure tints the field pink. Only a later successful jump clears the tint.
  goTo_->setStyleSheet(row ? QString() : QStringLiteral("background: #FFD6D6"));
  if (!row) return false;
  // The jump targets column 1, the first byte column, and scrolls that row to the top.
  const QModelIndex index = model_->index(static_cast<int>(*row), 1);
  table_->scrollTo(index, QAbstractItemView::PositionAtTop);
  table_->setCurrentIndex(index);
  return true;
}

}  // namespace px800::gui

/*
 * Builds the station strip as a grid: the chip, the fingerprint with its caption and the tally on
 * the first row, the scan field with the operator and the lot on the second, and the release on
 * the third. Most labels follow main controls through watches in the shared bindings. The tally
 * instead listens to the presentation's Changed signal, connected in the constructor and
 * disconnected in the destructor because the handler holds this. A line ended with Enter is passed
 * to Scanned, and the field is cleared.
 */
#include "gui/StationBar.hpp"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <fmt/format.h>

#include "gui/Text.hpp"
#include "gui/texts.hpp"
#include "view/texts.hpp"

namespace px800::gui {
namespace {

// The size is scaled from the label's own font even for the fixed-pitch font; at scale 1.6 a 9 pt
// default becomes 14.4 pt.
QLabel* Large(QWidget* parent, const char* name, double scale, bool fixedPitch = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
  font.setBold(true);
  font.setPointSizeF(label->font().pointSizeF() * scale);
  label->setFont(font);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

StationBar::StationBar(view::Presentation& view, Bindings& bindings, QWidget* parent)
    : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("StationBar"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  view::MainControls& c = view.controls;

  chip_ = Large(this, "StationChip", 1.6);
  bindings.Watch(c.MCUNameEdit, [this, &c] { chip_->setText(QShown(c.MCUNameEdit.Text())); });
  auto* caption = new QLabel(this);
  fingerprint_ = Large(this, "StationFingerprint", 1.6, true);
  bindings.Label(c.JobFingerprint, fingerprint_, caption);
  tally_ = Large(this, "StationTally", 1.3);
  const auto showTally = [this] { tally_->setText(Q(view_.tally.Summary())); };
  // Shown once now, so the label is filled before the tally first changes.
  showTally();
  // The id is kept so the destructor can disconnect this handler.
  tallyConnection_ = view.tally.Changed.Connect(showTally);
  grid->addWidget(chip_, 0, 0);
  grid->addWidget(caption, 0, 1, Qt::AlignRight);
  grid->addWidget(fingerprint_, 0, 2);
  grid->addWidget(tally_, 0, 3, Qt::AlignRight);

  auto* scanCaption = new QLabel(QShown(texts::kScanCaption), this);
  scan_ = new QLineEdit(this);
  scan_->setObjectName(QStringLiteral("ScanField"));
  scan_->setMaxLength(200);
  scan_->setPlaceholderText(QShown(texts::kScanHint));
  scanCaption->setBuddy(scan_);
  connect(scan_, &QLineEdit::returnPressed, this, [this] {
    // The text is taken and the field cleared before Scanned runs, so the field is empty for the
    // next scan even while the handler works; with no Scanned set the line is dropped.
    const std::string text = S(scan_->text());
    scan_->clear();
    if (Scanned) Scanned(text);
  });
  operator_ = new QLabel(this);
  operator_->setObjectName(QStringLiteral("StationOperator"));
  lot_ = new QLabel(this);
  lot_->setObjectName(QStringLiteral("StationLot"));
  bindings.Watch(c.StationOperator, [this, &c] { ShowOperator(c.StationOperator.Text()); });
  bindings.Watch(c.StationLot, [this, &c] { ShowLot(c.StationLot.Text()); });
  auto* scanRow = new QHBoxLayout;
  scanRow->addWidget(scanCaption);
  scanRow->addWidget(scan_, 1);
  grid->addLayout(scanRow, 1, 0, 1, 2);
  grid->addWidget(operator_, 1, 2);
  grid->addWidget(lot_, 1, 3, Qt::AlignRight);
  // The signed job loaded, on a station that runs signed jobs only.
  release_ = new QLabel(this);
  release_->setObjectName(QStringLiteral("StationRelease"));
  bindings.Watch(c.StationRelease, [this, &c] {
    release_->setText(QShown(c.StationRelease.Text()));
    // Hidden when empty, so the third row takes no room.
    release_->setVisible(!c.StationRelease.Text().empty());
  });
  grid->addWidget(release_, 2, 0, 1, 4);
  // Only the outer columns stretch; the fingerprint and operator columns keep their natural width.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(3, 1);
}

StationBar::~StationBar() {
  // Without this, a later tally change would call into a deleted bar.
  view_.tally.Changed.Disconnect(tallyConnection_);
}

void StationBar::ShowOperator(const std::string& id) {
  // An empty ID shows the no-operator text; any other is formatted into the operator text.
  operator_->setText(id.empty() ? QShown(view::texts::kNoOperator)
                                : QShown(fmt::format(view::texts::kOperatorShown, id)));
}

void StationBar::ShowLot(const std::string& lot) {
  lot_->setText(lot.empty() ? QString() : QShown(fmt::format(view::texts::kLotShown, lot)));
  // Hidden when there is no lot, so only a set lot takes room.
  lot_->setVisible(!lot.empty());
}

}  // namespace px800::gui

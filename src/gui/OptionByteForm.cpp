/*
 * Builds the option-byte dialog from an OptionByteEditor: one grid with the level combo, the USER
 * radio pairs and the eight-bit rows, an optional USER2 group, and an OK/Cancel row. Each widget
 * is tied to one of the editor's controls through bindings_, and each click or choice calls the
 * editor's matching handler, so the dialog holds no option-byte values of its own. All bit panels
 * share one 0/1 menu: a press first tells the editor which row and bit it was on, and the menu's
 * actions then call the editor without naming a bit.
 */
#include "gui/OptionByteForm.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

#include "gui/FormParts.hpp"
#include "gui/Text.hpp"
#include "optionbytes/texts.hpp"

namespace px800::gui {
namespace {

using Editor = optionbytes::OptionByteEditor;

constexpr int kValueColumn = 9;  // the value panels stand right of the eight bit columns

// The eight bit columns take the same width, enough for the widest radio button over four
// of them.
void EvenBitColumns(QWidget* form, std::initializer_list<QGridLayout*> grids) {
  // Every radio button of the form is measured, those of the USER2 group included, so both grids
  // get the same column width.
  int widest = 0;
  for (const QRadioButton* button : form->findChildren<QRadioButton*>()) {
    widest = std::max(widest, button->sizeHint().width());
  }
  for (QGridLayout* grid : grids) {
    // The USER2 grid comes in as null for the M0 family, which has no such group.
    if (grid == nullptr) continue;
    // A radio button spans four columns, so each column gets a quarter of the widest, rounded up:
    // a widest hint of 90 pixels gives (90 + 3) / 4 = 23, and four columns give 92.
    for (int column = 1; column <= 8; ++column)
      grid->setColumnMinimumWidth(column, (widest + 3) / 4);
  }
}

// A bit panel: a press of any button selects its bit, a right press also opens the menu.
class BitPanel : public QLabel {
 public:
  using Pressed = std::function<void(Qt::MouseButton, QPoint)>;
  BitPanel(QWidget* parent, Pressed pressed) : QLabel(parent), pressed_(std::move(pressed)) {}

 protected:
  // Left and right presses alike reach the callback, with the point in screen coordinates as
  // QMenu::popup takes it; accepting keeps the press from going on to the parent.
  void mousePressEvent(QMouseEvent* event) override {
    pressed_(event->button(), event->globalPosition().toPoint());
    event->accept();
  }

 private:
  Pressed pressed_;
};

QLabel* Caption(std::string_view text, QWidget* parent) {
  return new QLabel(QShown(text), parent);
}

void MakePanel(QLabel* label) {
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setAlignment(Qt::AlignCenter);
  // Wide enough for this sample text plus 12 pixels; the bit panels set it back to zero in
  // AddBitRow.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("0xCC/0x33")) + 12);
}

// The radio rows of the USER byte (or of USER2) in the order of their labels in the list; a
// row the list does not name (the N32x's USER bit 3) follows the first three.
template <typename Labels>
std::vector<std::size_t> RadioRowsInOrder(const Editor& editor, bool user, const Labels& labels) {
  // A label found at index k sorts at 2k and an unnamed row at 7, between the labels at indexes 3
  // and 4; for the USER byte the list's first label is the level's caption, so an unnamed row
  // comes after the first three radio rows.
  const auto position = [&labels](std::string_view label) {
    const auto found = std::find(labels.begin(), labels.end(), label);
    return found == labels.end() ? 7 : 2 * static_cast<int>(found - labels.begin());
  };
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < editor.Radios.size(); ++i) {
    // Radios of byte kUser are the USER rows; with user false every other radio is taken.
    if ((editor.Radios[i].Index == optionbytes::kUser) == user) rows.push_back(i);
  }
  // A stable sort keeps rows of equal position, such as two unnamed ones, in the editor's order.
  std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
    return position(editor.Radios[a].Label) < position(editor.Radios[b].Label);
  });
  return rows;
}

}  // namespace

OptionByteForm::OptionByteForm(Editor& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
  setObjectName(editor.GetKind() == Editor::Kind::N32x   ? QStringLiteral("TN32xOptBForm")
                : editor.GetKind() == Editor::Kind::G43x ? QStringLiteral("TN32G430xOptBForm")
                                                         : QStringLiteral("TNxM0OptBForm"));
  setWindowTitle(Q(editor.Caption()));
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the dialog shrinks with hidden groups

  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  int row = 0;
  grid->addWidget(Caption(editor.RowLabels().front(), this), row, 0);
  auto* level = new QComboBox(this);
  level->setObjectName(QStringLiteral("ComBoxROP"));
  bindings_.Choice(editor.ComBoxROP, level,
                   [&editor](int index) { editor.ComBoxROPChange(index); });
  grid->addWidget(level, row, 1, 1, 8);
  grid->addWidget(ValuePanel(editor.LevelPanel, editor.LevelPanelName()), row, kValueColumn);
  ++row;

  const std::vector<std::size_t> userRows = RadioRowsInOrder(editor, true, editor.RowLabels());
  // The USER value panel spans all the USER radio rows in column 9, starting at the row the first
  // of them takes.
  grid->addWidget(ValuePanel(editor.UserPanel, editor.UserPanelName()), row, kValueColumn,
                  static_cast<int>(userRows.size()), 1);
  // The radio rows take the rows right under the level, and the bit rows follow them.
  for (const std::size_t i : userRows) AddRadioRow(grid, row++, editor.Radios[i], i);

  bitMenu_ = new QMenu(this);
  bitMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* zero = bitMenu_->addAction(QStringLiteral("0"));
  zero->setObjectName(QStringLiteral("N03"));
  // The actions pass no row or bit; a right press on a bit panel has already called
  // BitPanelMouseDown with its own row and bit before the menu opens.
  connect(zero, &QAction::triggered, this, [&editor] { editor.N03Click(); });
  QAction* one = bitMenu_->addAction(QStringLiteral("1"));
  one->setObjectName(QStringLiteral("N110"));
  connect(one, &QAction::triggered, this, [&editor] { editor.N110Click(); });
  for (std::size_t i = 0; i < editor.Rows.size(); ++i) AddBitRow(grid, row++, i);

  // For M0 user2 stays null, and the grid list below gets a null entry that EvenBitColumns skips.
  QWidget* user2 = editor.GetKind() != Editor::Kind::M0 ? BuildUser2Group() : nullptr;
  if (user2 != nullptr) layout->addWidget(user2);
  EvenBitColumns(this,
                 {grid, user2 != nullptr ? static_cast<QGridLayout*>(user2->layout()) : nullptr});

  layout->addLayout(OkCancelRow(
      this, "BitBtnOK",
      [this] {
        // The editor is told before the dialog closes; accept does not pass through reject, so the
        // image is not put back.
        editor_.BitBtnOKClick();
        accept();
      },
      "BitBtnNG"));
}

// Cancel, Escape and the close box alike: the image as it was when the dialog opened.
void OptionByteForm::reject() {
  editor_.BitBtnNGClick();
  QDialog::reject();
}

QLabel* OptionByteForm::ValuePanel(view::Control& control, std::string_view name) {
  auto* panel = new QLabel(this);
  panel->setObjectName(Q(name));
  MakePanel(panel);
  bindings_.Label(control, panel);
  return panel;
}

void OptionByteForm::AddRadioRow(QGridLayout* grid, int row, Editor::RadioPair& pair,
                                 std::size_t index) {
  // The grid's widget is the form for USER rows and the group box for USER2 rows.
  QWidget* parent = grid->parentWidget();
  auto* caption = Caption(pair.Label, parent);
  grid->addWidget(caption, row, 0);
  // Each pair in its own group, so that its two buttons exclude each other only; the buttons
  // of value 1 stand in one column, those of value 0 in the next.
  auto* group = new QButtonGroup(parent);
  const auto add = [&](view::Control& control, std::string_view name, bool one) {
    auto* button = new QRadioButton(parent);
    button->setObjectName(Q(name));
    group->addButton(button);
    bindings_.Check(control, button, [this, index, one] { editor_.RadioClick(index, one); });
    // The 1 button spans columns 1 to 4 and the 0 button columns 5 to 8, the same columns as the
    // bit panels.
    grid->addWidget(button, row, one ? 1 : 5, 1, 4);
  };
  add(pair.One, pair.OneName, true);
  add(pair.Zero, pair.ZeroName, false);
  // The caption has no control of its own, so it takes the visibility of the pair's 1 button
  // whenever that control is watched to change.
  bindings_.Watch(pair.One, [&pair, caption] { caption->setVisible(pair.One.Visible()); });
}

void OptionByteForm::AddBitRow(QGridLayout* grid, int row, std::size_t index) {
  Editor::BitRow& bits = editor_.Rows[index];
  grid->addWidget(Caption(bits.Label, this), row, 0);
  // Column 8 - bit puts bit 7 in column 1 and bit 0 in column 8, most significant bit first.
  for (int bit = 7; bit >= 0; --bit) {
    auto* panel = new BitPanel(this, [this, index, bit](Qt::MouseButton button, QPoint at) {
      editor_.BitPanelMouseDown(index, bit);
      // Every press selects the bit; only a right press also opens the shared menu at the press
      // point.
      if (button == Qt::RightButton) bitMenu_->popup(at);
    });
    panel->setObjectName(Q(bits.PanelNames) + QStringLiteral("B%1").arg(bit));
    MakePanel(panel);
    // The bit panels drop the sample-text width; their width comes from EvenBitColumns.
    panel->setMinimumWidth(0);
    // Qt sends no context-menu event for the right press, so only the menu opened from the press
    // handler appears.
    panel->setContextMenuPolicy(Qt::PreventContextMenu);
    bindings_.Label(bits.Bits[static_cast<std::size_t>(bit)], panel);
    grid->addWidget(panel, row, 8 - bit);
  }
  grid->addWidget(ValuePanel(bits.Value, bits.ValueName), row, kValueColumn);
}

QWidget* OptionByteForm::BuildUser2Group() {
  auto* group = new QGroupBox(QStringLiteral("USER2"), this);
  group->setObjectName(QStringLiteral("PanelUSER2"));
  auto* grid = new QGridLayout(group);
  int row = 0;
  if (editor_.GetKind() == Editor::Kind::N32x) {
    // Only the N32x dialog hides the group, by the chip's layout bits.
    bindings_.Shown(editor_.PanelUSER2, group);
    grid->addWidget(Caption(optionbytes::texts::kUser2Labels[0], group), row, 0);
    auto* bor = new QComboBox(group);
    bor->setObjectName(QStringLiteral("ComBoxBOR"));
    bindings_.Choice(editor_.ComBoxBOR, bor, [this](int index) { editor_.ComBoxBORChange(index); });
    grid->addWidget(bor, row++, 1, 1, 8);
  }
  const int first = row;
  for (const std::size_t i : RadioRowsInOrder(editor_, false, optionbytes::texts::kUser2Labels)) {
    AddRadioRow(grid, row++, editor_.Radios[i], i);
  }
  auto* value = new QLabel(group);
  value->setObjectName(Q(editor_.User2PanelName()));
  MakePanel(value);
  bindings_.Label(editor_.User2Panel, value);
  // The value panel spans from row 0 to the last radio row and at least one row: N32x with three
  // radio rows gives first 1, row 4 and a span of 4; a group with no rows at all gives first 0,
  // row 0 and a span of 1.
  grid->addWidget(value, 0, kValueColumn, std::max(row, first + 1), 1);
  return group;
}

}  // namespace px800::gui

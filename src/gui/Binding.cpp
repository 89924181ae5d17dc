/*
 * Ties the core's controls, tables, panel and memo to Qt widgets. Watch registers an apply
 * callback on a control's Changed signal, stores a matching disconnecter, and runs the callback
 * once so the widget starts in step with the state. Widget signals feed operator input back
 * through the control's setters. Most applies hold a QSignalBlocker while they set the widget, so
 * the widget's change signals do not write the program's own value back into the control. The
 * destructor runs every stored disconnecter, which ends all of these links together.
 */
#include "gui/Binding.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <limits>

#include "gui/PaneFeed.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

// Qt widgets take int, so 64-bit control values beyond int's range are pinned to its ends rather
// than cut short by the cast.
int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// An empty hint leaves whatever tooltip the widget already has, rather than clearing it.
void ApplyCommon(const view::Control& control, QWidget* widget) {
  widget->setVisible(control.Visible());
  widget->setEnabled(control.Usable());
  if (!control.Hint().empty()) widget->setToolTip(QShown(control.Hint()));
}

// The caption is optional for Edit, Spin and Label, so a null label is skipped.
void ApplyLabel(const view::Control& control, QLabel* label) {
  if (label == nullptr) return;
  label->setText(QShown(control.Label()));
  label->setVisible(control.Visible());
}

}  // namespace

// After this runs, no later change of a control, table or panel calls an apply that holds this
// object's widget pointers, and the memo's feed is gone.
Bindings::~Bindings() {
  for (const auto& disconnect : disconnect_) disconnect();
}

// The disconnecter keeps a reference to the control, so the control must still exist when this
// object is destroyed.
void Bindings::Watch(view::Control& control, const std::function<void()>& apply) {
  const int id = control.Changed.Connect(apply);
  disconnect_.push_back([&control, id] { control.Changed.Disconnect(id); });
  apply();
}

void Bindings::Check(view::Control& control, QAbstractButton* box, Handler clicked) {
  Watch(control, [&control, box] {
    const QSignalBlocker block(box);
    box->setText(QShown(control.Text()));
    box->setChecked(control.Checked());
    ApplyCommon(control, box);
  });
  // clicked is emitted for operator clicks and not for setChecked, so the state is written back
  // only on operator input.
  QObject::connect(box, &QAbstractButton::clicked, box, [&control, clicked](bool checked) {
    control.SetChecked(checked);
    if (clicked) clicked();
  });
}

void Bindings::Edit(view::Control& control, QLineEdit* edit, QLabel* label) {
  Watch(control, [&control, edit, label] {
    // What the operator types stays as typed; a read-only edit shows the program's text.
    const QString text = edit->isReadOnly() ? QShown(control.Text()) : Q(control.Text());
    // Equal text is not set again, so the cursor stays put when an operator's own edit returns
    // through the control.
    if (edit->text() != text) edit->setText(text);
    ApplyCommon(control, edit);
    ApplyLabel(control, label);
  });
  // textEdited, unlike textChanged, is not emitted by setText, so the apply above needs no signal
  // blocker.
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [&control](const QString& text) { control.SetText(S(text)); });
}

void Bindings::Spin(view::Control& control, QSpinBox* spin, QLabel* label) {
  Watch(control, [&control, spin, label] {
    const QSignalBlocker block(spin);
    const view::ControlState& s = control.State();
    // When Min is not below Max, the spin box keeps its current range, and setValue clamps Value
    // into it.
    if (s.Min < s.Max) spin->setRange(ClampToInt(s.Min), ClampToInt(s.Max));
    spin->setSingleStep(ClampToInt(s.Step));
    spin->setValue(ClampToInt(s.Value));
    ApplyCommon(control, spin);
    ApplyLabel(control, label);
  });
  QObject::connect(spin, &QSpinBox::valueChanged, spin,
                   [&control](int value) { control.SetValue(value); });
}

void Bindings::Radio(view::Control& control, QGroupBox* group, Handler clicked) {
  auto* buttons = new QButtonGroup(group);
  auto* layout = group->layout() != nullptr ? group->layout() : new QVBoxLayout(group);
  // The buttons are made once, from the items present when binding; later applies only move the
  // check, and each button's id is its item index.
  for (std::size_t i = 0; i < control.Items().size(); ++i) {
    auto* button = new QRadioButton(QShown(control.Items()[i]), group);
    buttons->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
  }
  Watch(control, [&control, group, buttons] {
    group->setTitle(QShown(control.Text()));
    for (QAbstractButton* button : buttons->buttons()) {
      const QSignalBlocker block(button);
      button->setChecked(buttons->id(button) == control.ItemIndex());
    }
    ApplyCommon(control, group);
  });
  // idClicked passes the button's id, which is the item index.
  QObject::connect(buttons, &QButtonGroup::idClicked, group, [&control, clicked](int id) {
    control.SetItemIndex(id);
    if (clicked) clicked();
  });
}

void Bindings::Combo(view::Control& control, QComboBox* combo) {
  Watch(control, [&control, combo] {
    const QSignalBlocker block(combo);
    // The box is rebuilt on every change; the blocker keeps clear and addItem from sending
    // currentTextChanged into SetText.
    combo->clear();
    for (const std::string& item : control.Items()) combo->addItem(Q(item));
    const int found = combo->findText(Q(control.Text()));
    if (found >= 0) {
      combo->setCurrentIndex(found);
    } else {
      combo->setPlaceholderText(QShown(control.Text()));
      combo->setCurrentIndex(-1);
    }
    ApplyCommon(control, combo);
  });
  QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                   [&control](const QString& text) { control.SetText(S(text)); });
}

void Bindings::Choice(view::Control& control, QComboBox* combo, std::function<void(int)> chosen) {
  const auto apply = [&control, combo] {
    const QSignalBlocker block(combo);
    QStringList items;
    for (const std::string& item : control.Items()) items << QShown(item);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    // The box is rebuilt only when its items differ, so a change that moves only the index leaves
    // the list alone.
    if (shown != items) {
      combo->clear();
      combo->addItems(items);
    }
    combo->setCurrentIndex(control.ItemIndex());
    ApplyCommon(control, combo);
  };
  Watch(control, apply);
  // A handler that refuses the choice may leave the index as it was, with no change to
  // report: the box is set from the control again either way.
  QObject::connect(combo, &QComboBox::activated, combo, [&control, apply, chosen](int index) {
    if (index != control.ItemIndex()) chosen(index);  // the same item again changes nothing
    apply();
  });
}

void Bindings::Label(view::Control& control, QLabel* label, QLabel* caption) {
  Watch(control, [&control, label, caption] {
    label->setText(QShown(control.Text()));
    ApplyCommon(control, label);
    ApplyLabel(control, caption);
  });
}

void Bindings::Button(view::Control& control, QAbstractButton* button, Handler clicked,
                      QAction* holder) {
  Watch(control, [&control, button, holder] {
    button->setText(QShown(control.Text()));
    ApplyCommon(control, button);
    if (holder != nullptr) holder->setVisible(control.Visible());
  });
  QObject::connect(button, &QAbstractButton::clicked, button, [clicked] { clicked(); });
}

void Bindings::Action(view::Control& control, QAction* action) {
  Watch(control, [&control, action] {
    action->setText(QShown(control.Text()));
    action->setVisible(control.Visible());
    action->setEnabled(control.Usable());
  });
}

void Bindings::Group(view::Control& control, QGroupBox* group) {
  Watch(control, [&control, group] {
    group->setTitle(QShown(control.Text()));
    ApplyCommon(control, group);
  });
}

void Bindings::Page(view::Control& control, QTabWidget* tabs, int index) {
  Watch(control, [&control, tabs, index] {
    tabs->setTabText(index, QShown(control.Text()));
    tabs->setTabVisible(index, control.Visible());
  });
}

void Bindings::Pages(view::Control& control, QTabWidget* tabs) {
  Watch(control, [&control, tabs] {
    const QSignalBlocker block(tabs);
    // A negative index leaves the page that is already shown.
    if (control.ItemIndex() >= 0) tabs->setCurrentIndex(control.ItemIndex());
  });
  // Programmatic page changes happen under the blocker, so only the operator's tab switches reach
  // SetItemIndex.
  QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                   [&control](int index) { control.SetItemIndex(index); });
}

void Bindings::Shown(view::Control& control, QWidget* widget) {
  Watch(control, [&control, widget] { ApplyCommon(control, widget); });
}

void Bindings::Table(view::TextTable& table, QTableWidget* widget,
                     std::function<void(int)> chosen) {
  widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  widget->setSelectionBehavior(QAbstractItemView::SelectRows);
  widget->setSelectionMode(QAbstractItemView::SingleSelection);
  widget->verticalHeader()->setVisible(false);
  // Rows of one line of text, not the style's taller default.
  widget->verticalHeader()->setDefaultSectionSize(widget->fontMetrics().height() + 8);
  widget->horizontalHeader()->setStretchLastSection(true);
  // Existing cells are reused and their text is replaced only when it differs; cells past the end
  // of a short row are left blank.
  const auto show = [&table, widget] {
    const QSignalBlocker block(widget);
    const auto& columns = table.Columns();
    const auto& rows = table.Rows();
    widget->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const std::string& title : columns) titles << QShown(title);
    widget->setHorizontalHeaderLabels(titles);
    widget->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const QString text = c < rows[r].size() ? QShown(rows[r][c]) : QString();
        const int row = static_cast<int>(r);
        const int column = static_cast<int>(c);
        if (QTableWidgetItem* item = widget->item(row, column)) {
          if (item->text() != text) item->setText(text);
        } else {
          widget->setItem(row, column, new QTableWidgetItem(text));
        }
      }
    }
    const int current = table.Current();
    // A current row of -1 sets cell (-1, -1), which clears the table's current cell.
    if (widget->currentRow() != current) widget->setCurrentCell(current, current < 0 ? -1 : 0);
  };
  const int id = table.Changed.Connect(show);
  disconnect_.push_back([&table, id] { table.Changed.Disconnect(id); });
  show();
  if (!chosen) return;
  // The blocker in show keeps its own setCurrentCell from reaching chosen, and a row that already
  // equals Current is not passed on either.
  QObject::connect(widget, &QTableWidget::currentCellChanged, widget, [&table, chosen](int row) {
    if (row != table.Current()) chosen(row);
  });
}

void Bindings::Panel(view::InfoPanel& panel, QLabel* label) {
  const auto show = [&panel, label] { label->setText(QShown(panel.Caption())); };
  const int id = panel.Changed.Connect(show);
  disconnect_.push_back([&panel, id] { panel.Changed.Disconnect(id); });
  show();
}

void Bindings::Memo(view::InfoMemo& memo, QPlainTextEdit* pane) {
  // The QPointer becomes null if the feed is destroyed elsewhere first; the stored delete then
  // acts on nullptr, which does nothing.
  QPointer<PaneFeed> feed = new PaneFeed(memo, pane);
  disconnect_.push_back([feed] { delete feed.data(); });
}

}  // namespace px800::gui

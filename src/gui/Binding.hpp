#pragma once

#include <functional>
#include <vector>

#include "view/Control.hpp"
#include "view/InfoMemo.hpp"
#include "view/InfoPanel.hpp"
#include "view/TextTable.hpp"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QObject;
class QWidget;

namespace px800::gui {

// Binds widgets to the core's control states both ways: a change of the state shows in the
// widget, an operator's change of the widget goes into the state, then to the control's
// handler when it has one. The bindings end with this object (before the widgets go).
class Bindings {
 public:
  using Handler = std::function<void()>;
  Bindings() = default;
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;
  ~Bindings();

  // A check box, or one radio button of a pair whose handler sets both.
  void Check(view::Control& control, QAbstractButton* box, Handler clicked = {});
  // An edit and the label beside it (which shows the control's label and follows its
  // visibility).
  void Edit(view::Control& control, QLineEdit* edit, QLabel* label = nullptr);
  void Spin(view::Control& control, QSpinBox* spin, QLabel* label = nullptr);
  // A radio group: one button per item, made here, in the group box's layout.
  void Radio(view::Control& control, QGroupBox* group, Handler clicked = {});
  // A combo box showing the control's text among its items.
  void Combo(view::Control& control, QComboBox* combo);
  // A combo box of the control's items showing its item index. The operator's choice goes to
  // chosen, which sets the index (or another one: the box shows whatever the control holds).
  void Choice(view::Control& control, QComboBox* combo, std::function<void(int)> chosen);
  // A label showing the control's text, and perhaps a caption beside it with its label.
  void Label(view::Control& control, QLabel* label, QLabel* caption = nullptr);
  // A button; one on a tool bar shows and hides through the bar's action that holds it.
  void Button(view::Control& control, QAbstractButton* button, Handler clicked,
              QAction* holder = nullptr);
  void Action(view::Control& control, QAction* action);
  void Group(view::Control& control, QGroupBox* group);
  // A page of a tab widget: its caption and whether it is there.
  void Page(view::Control& control, QTabWidget* tabs, int index);
  // The page a tab widget shows.
  void Pages(view::Control& control, QTabWidget* tabs);
  // Visibility and enabled state only (a widget whose content is bound elsewhere).
  void Shown(view::Control& control, QWidget* widget);
  // The information pane: the core's lines, appended in batches (PaneFeed).
  void Memo(view::InfoMemo& memo, QPlainTextEdit* pane);
  // The status panel above it.
  void Panel(view::InfoPanel& panel, QLabel* label);
  // A read-only table of texts and its chosen row, a line of text a row; the operator's
  // choice of a row goes to chosen, when there is one.
  void Table(view::TextTable& table, QTableWidget* widget, std::function<void(int)> chosen = {});
  // Runs apply now and at every change of the control.
  void Watch(view::Control& control, const std::function<void()>& apply);

 private:
  std::vector<std::function<void()>> disconnect_;
};

}  // namespace px800::gui

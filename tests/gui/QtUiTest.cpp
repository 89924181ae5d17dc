// The Qt boxes and file dialogs the window's Ui shows: each answer comes from the button the
// operator presses; the commands' filters in Qt's form.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>

#include "gui/QtEnvironment.hpp"
#include "gui/QtUi.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

// Presses a button of the next box that opens; keeps the text it showed.
void Press(QMessageBox::StandardButton button, std::string& shown) {
  QTimer::singleShot(0, [button, &shown] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    shown = S(box->text());
    box->button(button)->click();
  });
}

TEST(QtUi, BoxesAnswerWithTheButtonPressed) {
  test::App();
  QtUi ui;
  struct Case {
    const char* name;
    QMessageBox::StandardButton press;
    std::function<int()> ask;  // the answer as a number
    int answer;
  };
  const std::vector<Case> cases{
      {"information", QMessageBox::Ok,
       [&] {
         ui.Information("请先选择芯片型号！");
         return 0;
       },
       0},
      {"error", QMessageBox::Ok,
       [&] {
         ui.Error("请先选择芯片型号！");
         return 0;
       },
       0},
      {"bad line, OK", QMessageBox::Ok,
       [&] { return static_cast<int>(ui.BadObjectLine("请先选择芯片型号！")); },
       static_cast<int>(data::BadLineAnswer::GoOn)},
      {"bad line, Abort", QMessageBox::Abort,
       [&] { return static_cast<int>(ui.BadObjectLine("请先选择芯片型号！")); },
       static_cast<int>(data::BadLineAnswer::Stop)},
      {"difference, Yes", QMessageBox::Yes,
       [&] { return static_cast<int>(ui.GoOnAfterDifference("请先选择芯片型号！")); }, 1},
      {"difference, Abort", QMessageBox::Abort,
       [&] { return static_cast<int>(ui.GoOnAfterDifference("请先选择芯片型号！")); }, 0},
      {"irreversible level, OK", QMessageBox::Ok,
       [&] { return static_cast<int>(ui.ConfirmIrreversibleLevel("请先选择芯片型号！")); }, 1},
      {"irreversible level, Cancel", QMessageBox::Cancel,
       [&] { return static_cast<int>(ui.ConfirmIrreversibleLevel("请先选择芯片型号！")); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    Press(c.press, shown);
    EXPECT_EQ(c.ask(), c.answer);
    EXPECT_EQ(shown, "请先选择芯片型号！");
  }
}

TEST(QtUi, FiltersInQtForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ostrelxx Project Files(*.pvn)|*.pvn|All FIles(*.*)|*.*",
       "Ostrelxx Project Files (*.pvn);;All FIles (*.*)"},
      {"All Motorola Hex Files(*.S19)|*.S19;|All Hex/Binary Files (*.Hex,*.S1*,*.Bin)|*.Hex;*.S1*;"
       "*.Bin",
       "All Motorola Hex Files (*.S19);;All Hex/Binary Files (*.Hex *.S1* *.Bin)"},
      {"All Log Files(*.Log,*.Txt)|*.log;*.Txt", "All Log Files (*.log *.Txt)"},
  };
  for (const auto& [filter, qt] : cases) EXPECT_EQ(S(QtFilter(filter)), qt) << filter;
}

}  // namespace
}  // namespace px800::gui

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

// Presses a button of the next box that opens and keeps the text it showed. It looks every
// 10 ms for 5 s, so a box that opens late is still answered; a question that shows no box is
// found out when the answer comes back unpressed, not by a test waiting on a box forever.
class PressNextBox {
 public:
  explicit PressNextBox(QMessageBox::StandardButton button) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        if (++looks_ == 500) timer_.stop();
        return;
      }
      timer_.stop();
      shown = S(box->text());
      pressed = true;
      box->button(button)->click();
    });
    timer_.start();
  }

  bool pressed = false;
  std::string shown;

 private:
  QTimer timer_;
  int looks_ = 0;
};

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
      {"question, Yes", QMessageBox::Yes,
       [&] { return static_cast<int>(ui.Confirm("请先选择芯片型号！")); }, 1},
      {"question, No", QMessageBox::No,
       [&] { return static_cast<int>(ui.Confirm("请先选择芯片型号！")); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PressNextBox press(c.press);
    EXPECT_EQ(c.ask(), c.answer);
    EXPECT_TRUE(press.pressed) << "no box came up";
    EXPECT_EQ(press.shown, "请先选择芯片型号！");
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

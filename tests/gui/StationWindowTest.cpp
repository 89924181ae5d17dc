// The window of a production station: operator mode and the engineer's password, the scan
// field, the results on the gauges.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <deque>
#include <optional>
#include <string>

#include "app/Station.hpp"
#include "gui/GaugePanel.hpp"
#include "gui/MainWindow.hpp"
#include "gui/StationControl.hpp"
#include "gui/Text.hpp"
#include "gui/WindowFixture.hpp"
#include "support/ScriptedUi.hpp"

namespace px800::gui {
namespace {

class StationWindowTest : public test::WindowFixture<test::ScriptedUi> {
 protected:
  // A station in operator mode whose engineer's password is "secret".
  void LockStation() {
    app::StationSettings station;
    station.OperatorMode = true;
    station.PasswordHash = app::HashPassword("secret");
    std::string error;
    ASSERT_TRUE(app::WriteStation(dir / "", station, error)) << error;
  }
  // The window, its questions answered from answers in turn (nothing: cancelled).
  void OpenStation(std::vector<std::string> args = {}) {
    Open(std::move(args), [this](MainWindow& w) {
      w.Station().Ask = [this](const QString& label, bool password) -> std::optional<QString> {
        asked.push_back(S(label) + (password ? " (hidden)" : ""));
        if (answers.empty()) return std::nullopt;
        const std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
      };
      w.Station().Tell = [this](const QString& text, const QString&) { told.push_back(S(text)); };
    });
  }
  bool Enabled(const char* name) {
    if (auto* action = window->findChild<QAction*>(QString::fromLatin1(name))) {
      return action->isEnabled();
    }
    return Find<QWidget>(name)->isEnabled();
  }

  std::deque<std::optional<QString>> answers;
  std::vector<std::string> asked;
  std::vector<std::string> told;
};

struct Usable {
  const char* name;
  bool operatorMay;
};
// What an operator may still use, and a sample of what is locked.
constexpr Usable kControls[] = {
    {"SpdBtnExit", true},
    {"SpdBtnDownLoad", true},
    {"AutoSpdBtn", true},
    {"RetryFailed", true},
    {"LoadFromProjectFile1", true},
    {"AutoProgram1", true},
    {"Download1", true},
    {"RetryFailed1", true},
    {"CheckPorts1", true},
    {"EngineerMode1", true},
    {"About1", true},
    {"Exit1", true},
    {"SpdBtnOpen", false},
    {"SpdBtnErase", false},
    {"SpdBtnProg", false},
    {"SpdBtnWrtOPB", false},
    {"Execute1", false},
    {"SaveFile1", false},
    {"ConfigLogFile1", false},
    {"ReadOptionByte1", false},
    {"EraseChip1", false},
    {"DoFirmwareUpgrade1", false},
    {"StartOfflineProgrm1", false},
    {"ReadAddress1", false},
    {"SettingsPane", false},
    {"LoadOTPView", false},
};

// An unattended run asks nothing, also on a station in operator mode: the job is downloaded once
// every unit answered, and the window closes.
TEST_F(StationWindowTest, AnUnattendedRunAsksNothing) {
  LockStation();
  OpenStation({SaveDemoProject("job.pvn"), "OFF"});
  ASSERT_TRUE(test::RunUntil([this] { return !window->isVisible(); }));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(host.Unattended().Result(), app::Unattended::Outcome::Succeeded);
}

TEST_F(StationWindowTest, OperatorModeLocksAllButTheProductionCommands) {
  LockStation();
  answers = {QStringLiteral("W-17")};
  OpenStation();
  EXPECT_EQ(asked, std::vector<std::string>{"操作员编号（输入或扫描）："});
  EXPECT_EQ(host.Scans().Operator(), "W-17");
  EXPECT_EQ(S(Find<QLabel>("StationOperator")->text()), "操作员：W-17");
  // The widget that has the focus whenever the window is active (offscreen it may never be).
  EXPECT_EQ(window->focusWidget(), Find<QLineEdit>("ScanField"));
  EXPECT_TRUE(Find<QToolButton>("SpdBtnLdPrj")->isVisibleTo(window.get()));
  for (const Usable& c : kControls) EXPECT_EQ(Enabled(c.name), c.operatorMay) << c.name;

  // A control the core enables again stays locked.
  host.View().controls.SpdBtnErase.SetEnabled(false);
  host.View().controls.SpdBtnErase.SetEnabled(true);
  EXPECT_FALSE(Enabled("SpdBtnErase"));

  // A wrong password leaves it locked; the right one unlocks everything.
  answers = {QStringLiteral("guess"), QStringLiteral("secret")};
  QAction* engineer = window->findChild<QAction*>(QStringLiteral("EngineerMode1"));
  engineer->trigger();
  EXPECT_EQ(told, std::vector<std::string>{"密码错误，仍为操作员模式"});
  EXPECT_TRUE(window->Station().OperatorMode());
  EXPECT_FALSE(engineer->isChecked());
  engineer->trigger();
  EXPECT_FALSE(window->Station().OperatorMode());
  EXPECT_TRUE(engineer->isChecked());
  for (const Usable& c : kControls) EXPECT_TRUE(Enabled(c.name)) << c.name;
  // And back, without a password.
  engineer->trigger();
  EXPECT_TRUE(window->Station().OperatorMode());
  EXPECT_FALSE(Enabled("SpdBtnErase"));
}

// Without the station's setting the window is as it always was, and offers no lock that
// nobody could open again.
TEST_F(StationWindowTest, WithoutTheSettingNothingIsLocked) {
  OpenStation();
  EXPECT_TRUE(asked.empty());
  for (const Usable& c : kControls) EXPECT_TRUE(Enabled(c.name)) << c.name;
  window->findChild<QAction*>(QStringLiteral("EngineerMode1"))->trigger();
  EXPECT_FALSE(window->Station().OperatorMode());
  EXPECT_EQ(told.size(), 1u);
}

// Check Ports tells whether the ports can be used, with the doctor's report behind it and in
// the pane; this folder names one port, which is not there.
TEST_F(StationWindowTest, CheckPortsTellsWhatStandsInTheWay) {
  dir.Write("ConfigKpg.ini", "; bench\n[Connection]\nDEV1=/dev/px800-no-such-port\n");
  OpenStation();
  window->findChild<QAction*>(QStringLiteral("CheckPorts1"))->trigger();
  EXPECT_EQ(told, std::vector<std::string>{"有端口不能使用，修复方法见详细信息"});
  const auto& lines = host.View().memo.Lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "  problem: /dev/px800-no-such-port does not exist"),
      lines.end());
}

// The scanner's line ends with Enter: it sets the lot and starts nothing; a failed channel's
// gauge says NG and the step.
TEST_F(StationWindowTest, ScanFieldAndResults) {
  OpenStation();
  ChooseChip("CMT4531KCQ6");
  host.Files().DropFile(PX800_EXAMPLES "/demo-firmware.hex");
  auto* scan = Find<QLineEdit>("ScanField");
  scan->setFocus();
  QTest::keyClicks(scan, QStringLiteral("LOT-7"));
  QTest::keyClick(scan, Qt::Key_Return);
  EXPECT_EQ(host.Scans().Lot(), "LOT-7");
  EXPECT_TRUE(scan->text().isEmpty());
  EXPECT_EQ(S(Find<QLabel>("StationLot")->text()), "批号：LOT-7");
  EXPECT_FALSE(host.Channels().At(1).ChannelBusy);  // Enter in the field is not Auto

  units.Unit(3).InjectedFaults().Statuses.push_back({0x95, std::nullopt, 0xE2});
  Find<QToolButton>("AutoSpdBtn")->click();
  ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  EXPECT_EQ(S(window->Gauges()->Gauge(3)->Text()), "3   NG 编程");
  EXPECT_EQ(S(window->Gauges()->Gauge(1)->Text()), "1   OK");
  EXPECT_EQ(S(Find<QLabel>("StationTally")->text()), "OK 3  NG 1  良率 75.0%");
}

}  // namespace
}  // namespace px800::gui

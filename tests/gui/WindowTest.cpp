// The window offscreen over a Host whose units answer through the event loop: widgets and
// control states bound both ways, whole commands run from the buttons, the hex views.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/GaugePanel.hpp"
#include "gui/HexModel.hpp"
#include "gui/MainWindow.hpp"
#include "gui/QtEnvironment.hpp"
#include "gui/QtLoopback.hpp"
#include "gui/Text.hpp"
#include "gui/WindowFixture.hpp"
#include "support/FakeClock.hpp"
#include "support/PaneLines.hpp"
#include "support/RecordingTransport.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "view/Language.hpp"
#include "view/Logger.hpp"

namespace px800::gui {
namespace {

using Lines = std::vector<std::string>;

class WindowTest : public test::WindowFixture<test::ScriptedUi> {
 protected:
  void LoadDemoFile() {
    ui.fileToOpen = PX800_EXAMPLES "/demo-firmware.hex";
    Find<QToolButton>("SpdBtnOpen")->click();
  }
  // A project of a chip the menu does not offer, with 16 option bytes and an OTP area: the
  // window shows their controls for it.
  void SaveN32Project(const std::string& name) {
    SaveDemoProject(name, [](app::Host& maker) {
      maker.Target().ChipName = "N32G452REL7";
      maker.Target().OptionByteCount = 16;
      maker.Target().HasOtp = true;
      maker.Target().EepSize = 512;
    });
  }
};

// Auto from its button on four units runs to the end: every gauge full and green, the pane
// showing exactly the lines the core wrote.
TEST_F(WindowTest, AutoFromTheToolBarRunsToTheEnd) {
  Open();
  ChooseChip("CMT4531KCQ6");
  LoadDemoFile();
  ASSERT_TRUE(host.Target().ImageLoaded);
  Find<QToolButton>("AutoSpdBtn")->click();
  ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  for (int n = 1; n <= 4; ++n) {
    const GaugeWidget* gauge = window->Gauges()->Gauge(n);
    EXPECT_TRUE(gauge->isVisible()) << n;
    EXPECT_EQ(gauge->Shown().Percent(), 100) << n;
    EXPECT_EQ(GaugeWidget::ColourOf(gauge->Shown()), QColor(0x2E, 0x9D, 0x48)) << n;
    EXPECT_EQ(host.Channels().At(n).LastResult, 0) << n;
  }
  EXPECT_FALSE(window->Gauges()->Gauge(5)->isVisible());
  const QStringList shown = PaneLines();
  Lines pane;
  for (const QString& line : shown) pane.push_back(S(line));
  EXPECT_EQ(pane, test::AllLines(host.View().memo));
  EXPECT_NE(window->windowTitle().indexOf(QStringLiteral("demo-firmware.hex - CMT4531KCQ6")), -1)
      << S(window->windowTitle());
  EXPECT_NE(window->Gauges()->Gauge(2)->toolTip().indexOf(QStringLiteral("Port: loop2")), -1);
}

// Rounds of Auto from the tool bar on units with faults drawn at random from a fixed seed:
// every round ends with the four channels idle, each gauge says OK exactly when its channel
// ended well, a failed one names the step the fault hits, and an OK chip holds the image.
TEST_F(WindowTest, AutoRoundsOnFaultyUnits) {
  using Faults = sim::ProgrammerUnit::Faults;
  using Unit = sim::ProgrammerUnit;
  const auto status = [](std::uint8_t code, std::optional<std::uint16_t> parameter,
                         std::uint8_t answer) {
    return [=](Unit& u) { u.InjectedFaults().Statuses.push_back({code, parameter, answer}); };
  };
  const auto both = [](std::function<void(Unit&)> a, std::function<void(Unit&)> b) {
    return [=](Unit& u) {
      a(u);
      b(u);
    };
  };
  const auto dirty = [](Unit& u) { u.TargetChip().Flash[0x100] = 0x00; };
  struct Fault {
    const char* name;
    std::function<void(Unit&)> inject;
    const char* result;  // on the gauge after the channel's number
  };
  const Fault faults[] = {
      {"none", [](Unit&) {}, "OK"},
      {"a chip that is not blank", dirty, "OK"},
      {"a read-protected chip", [](Unit& u) { u.TargetChip().Protected = true; }, "OK"},
      {"noise before every reply", [](Unit& u) { u.InjectedFaults().GarbageBetween = 5000; }, "OK"},
      {"replies in single bytes", [](Unit& u) { u.InjectedFaults().PieceSize = 1; }, "OK"},
      {"replies in pieces", [](Unit& u) { u.InjectedFaults().PieceSize = 7; }, "OK"},
      {"a blank check that says not blank", status(0x93, 0x0005, 0x15), "OK"},
      {"a failed blank check", status(0x93, 0x0005, 0x45), "NG 查空"},
      {"a failed erase of a dirty chip", both(dirty, status(0x93, 0x0003, 0xE1)), "NG 擦除"},
      {"a refused program block", status(0x95, std::nullopt, 0xE2), "NG 编程"},
      {"blocks claimed written", status(0x95, std::nullopt, 0x06), "NG 校验"},
      // The unit's own word that the chip verified.
      {"a read-back that says verified", status(0x9B, std::nullopt, 0x06), "OK"},
      {"a read-back without its data", status(0x9B, std::nullopt, 0x00), "NG 校验"},
      {"bad check values", [](Unit& u) { u.InjectedFaults().BadCheckOnEveryReply = true; },
       "NG 查空"},
      {"one bad check value", [](Unit& u) { u.InjectedFaults().BadCheckOnNextReply = true; },
       "NG 查空"},
  };
  Open();
  ChooseChip("CMT4531KCQ6");
  LoadDemoFile();
  const std::size_t used = std::size_t{host.Job().UsedFlashKB} * 1024;
  const auto& image = host.Images().FlashImage;
  // Every fault once, dealt at random over six rounds of four units; the other units have none.
  constexpr int kRounds = 6;
  std::vector<const Fault*> deck(kRounds * 4, &faults[0]);
  for (std::size_t i = 0; i < std::size(faults); ++i) deck[i] = &faults[i];
  std::shuffle(deck.begin(), deck.end(), std::mt19937(7));
  for (int round = 1; round <= kRounds; ++round) {
    const Fault* const* drawn = &deck[static_cast<std::size_t>(round - 1) * 4];
    for (int n = 1; n <= 4; ++n) {
      Unit& unit = units.Unit(n);
      unit.TargetChip() = {};
      unit.InjectedFaults() = Faults{};
      drawn[n - 1]->inject(unit);
    }
    Find<QToolButton>("AutoSpdBtn")->click();
    ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }, 5000)) << "round " << round;
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("round " + std::to_string(round) + ", channel " + std::to_string(n) + ": " +
                   drawn[n - 1]->name);
      const std::string shown = S(window->Gauges()->Gauge(n)->Text());
      EXPECT_EQ(shown, std::to_string(n) + "   " + drawn[n - 1]->result);
      const bool ok = host.Channels().At(n).LastResult == 0;
      EXPECT_EQ(ok, shown.ends_with("   OK"));
      const auto& flash = units.Unit(n).TargetChip().Flash;
      if (ok) {
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + used, flash.begin()));
      }
    }
  }
}

// A verify difference asks; Abort ends the channel as failed, in red.
// Units reporting their chips for hours: the pane keeps the core's last lines, in order, the
// newest in view; a line the operator scrolled back to stays in view as more come.
TEST_F(WindowTest, ThePaneKeepsTheLastLinesAndFollowsTheNewest) {
  Open();
  const std::size_t kept = view::InfoMemo::kKeptLines;
  for (std::size_t i = 0; i < kept + 10; ++i) host.View().memo.Append(fmt::format("line {}", i));
  const QStringList shown = PaneLines();
  ASSERT_EQ(static_cast<std::size_t>(shown.size()), kept);
  EXPECT_EQ(shown.front(), QStringLiteral("line 10"));
  EXPECT_EQ(shown.back(), QString::fromStdString(fmt::format("line {}", kept + 9)));
  auto* pane = Find<QPlainTextEdit>("InfoMemo");
  QScrollBar* bar = pane->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());

  // A lower window moves the end of the text, not the scroll bar: the pane still follows.
  const int height = pane->height();
  window->resize(window->width(), window->height() - 150);
  ASSERT_TRUE(test::RunUntil([&] { return pane->height() < height; }));
  host.View().memo.Append("after the resize");
  ASSERT_TRUE(test::RunUntil(
      [&] { return pane->toPlainText().endsWith(QStringLiteral("after the resize")); }));
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(bar->maximum() / 2);
  const int back = bar->value();
  for (int i = 0; i < 5; ++i) host.View().memo.Append("more");
  PaneLines();
  EXPECT_LE(std::abs(bar->value() - back), 5);
  EXPECT_LT(bar->value(), bar->maximum());
}

TEST_F(WindowTest, AVerifyDifferenceAnsweredAbort) {
  Open();
  ChooseChip("CMT4531KCQ6");
  LoadDemoFile();
  Find<QToolButton>("SpdBtnVerify")->click();  // the chips are blank: they differ
  ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  EXPECT_EQ(ui.shown.back().rfind("difference: ", 0), 0u) << ui.shown.back();
  const GaugeWidget* gauge = window->Gauges()->Gauge(1);
  EXPECT_EQ(GaugeWidget::ColourOf(gauge->Shown()), QColor(0xD3, 0x2F, 0x2F));
  EXPECT_NE(host.Channels().At(1).LastResult, 0);
}

// What the operator sets in a widget is the control's state, and what the core sets shows.
TEST_F(WindowTest, WidgetsAndControlStatesFollowEachOther) {
  Open();
  view::MainControls& c = host.View().controls;
  auto* blank = Find<QCheckBox>("ChkBoxBlkEr");
  blank->click();
  EXPECT_TRUE(c.ChkBoxBlkEr.Checked());
  c.ChkBoxBlkEr.SetChecked(false);
  EXPECT_FALSE(blank->isChecked());

  auto* insert = Find<QSpinBox>("SpinEditIn");
  EXPECT_EQ(insert->minimum(), 300);
  EXPECT_EQ(insert->maximum(), 1500);
  EXPECT_EQ(insert->singleStep(), 30);
  insert->setValue(600);
  EXPECT_EQ(c.SpinEditIn.Value(), 600);
  c.SpinEditIn.SetValue(900);
  EXPECT_EQ(insert->value(), 900);

  // The handlers run: automatic detection off disables its settle times; the count limit
  // enables its spin edit; serial numbers enable their edits.
  Find<QCheckBox>("ChkBoxAuto")->click();
  EXPECT_FALSE(insert->isEnabled());
  Find<QCheckBox>("CheckBoxCtrl")->click();
  EXPECT_TRUE(Find<QSpinBox>("SpinEditNum")->isEnabled());
  auto* start = Find<QLineEdit>("SNEdit1");
  EXPECT_FALSE(start->isEnabled());
  Find<QCheckBox>("CheckBoxSN")->click();
  EXPECT_TRUE(start->isEnabled());
  start->setFocus();
  start->selectAll();
  QTest::keyClicks(start, "0x1234");
  EXPECT_EQ(c.SNEdit1.Text(), "0x1234");

  auto* volt = Find<QGroupBox>("RadioGpVolt");
  volt->findChildren<QRadioButton*>().at(0)->click();
  EXPECT_EQ(c.RadioGpVolt.ItemIndex(), 0);

  // Only Exit and Download on the tool bar in command-line mode is the command line's test;
  // here the hidden project button stays hidden.
  EXPECT_FALSE(Find<QToolButton>("SpdBtnLdPrj")->isVisible());
  EXPECT_TRUE(Find<QToolButton>("SpdBtnDownLoad")->isVisible());
  EXPECT_EQ(S(Find<QToolButton>("SpdBtnDownLoad")->toolTip()), "下载目标程序到编程器的FLASH中");
}

// The widgets follow the chip: the menu's two chips have neither option bytes nor an OTP area,
// so the option-byte button, check box and menu items and the OTP controls and page are hidden;
// a project's chip with both shows them, and the next menu chip hides them again.
TEST_F(WindowTest, ControlsFollowTheChip) {
  SaveN32Project("otp.pvn");
  Open();
  auto* pages = Find<QTabWidget>("ViewPageCtrl");
  struct Case {
    const char* chip;
    bool optionBytes;
    bool otp;
  };
  const Case cases[] = {
      {"CMT4531KCQ6", false, false},
      {"CMT4531EQRx", false, false},
      {"N32G452REL7", true, true},  // from the project
      {"CMT4531KCQ6", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chip);
    if (k.otp) {
      ASSERT_TRUE(host.LoadProject(dir / "otp.pvn"));
    } else {
      ChooseChip(k.chip);
    }
    EXPECT_EQ(S(Find<QLineEdit>("MCUNameEdit")->text()), k.chip);
    EXPECT_EQ(!Find<QPushButton>("ButtonOpt")->isHidden(), k.optionBytes);
    EXPECT_EQ(!Find<QCheckBox>("CheckBoxOpt")->isHidden(), k.optionBytes);
    EXPECT_EQ(Find<QAction>("WriteOptionByte1")->isVisible(), k.optionBytes);
    EXPECT_EQ(Find<QAction>("ReadOptionByte1")->isVisible(), k.optionBytes);
    EXPECT_EQ(!Find<QCheckBox>("CheckBoxOTP")->isHidden(), k.otp);
    EXPECT_EQ(Find<QAction>("ReadOTPMemory1")->isVisible(), k.otp);
    EXPECT_EQ(pages->isTabVisible(2), k.otp);
  }
}

// "Go to address" suggests where the chip's flash starts, not where another chip's would.
TEST_F(WindowTest, GoToAddressSuggestsTheChipsFlashStart) {
  Open();
  ChooseChip("CMT4531KCQ6");
  LoadDemoFile();
  EXPECT_EQ(window->FlashPage()->Hint(), QStringLiteral("0x01000000"));
}

// A bench PC's 1366x768 screen, less a 40-pixel task bar and a 30-pixel title bar, holds the
// window: with the menu's chip, and with a job whose chip shows its option-byte and OTP
// controls too. The gauges shrink, the settings scroll.
TEST_F(WindowTest, TheWindowFitsA1366x768Screen) {
  SaveN32Project("n32.pvn");
  Open();
  ChooseChip("CMT4531KCQ6");
  const auto fits = [this] {
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    return least.width() <= 1366 && least.height() <= 768 - 40 - 30;
  };
  EXPECT_TRUE(fits()) << window->minimumSizeHint().height();
  ASSERT_TRUE(host.LoadProject(dir / "n32.pvn"));
  ASSERT_TRUE(test::RunUntil(fits, 2000)) << window->minimumSizeHint().height();
}

// A project's serial-number settings show whole in their edits, and collecting takes back the
// same: a step of 12345, and a start of 0x80000000 shown in decimal (signed, as written).
TEST_F(WindowTest, SerialNumberEditsShowTheJobWhole) {
  const std::string project = SaveDemoProject("sn.pvn", [](app::Host& maker) {
    view::MainControls& c = maker.View().controls;
    c.CheckBoxSN.SetChecked(true);
    maker.CheckBoxSNClick();
    c.ChkBoxSNDP.SetChecked(true);
    c.GainEdit.SetText("12345");
    c.SNEdit1.SetText("2147483648");
  });
  Open();
  ASSERT_TRUE(host.LoadProject(project));
  EXPECT_EQ(S(Find<QLineEdit>("GainEdit")->text()), "12345");
  EXPECT_EQ(S(Find<QLineEdit>("SNEdit1")->text()), "-2147483648");
  ASSERT_TRUE(host.CollectSettings());
  EXPECT_EQ(host.Job().SnStep, 12345);
  EXPECT_EQ(host.Job().SnStart, 0x80000000u);
}

// The flash view of a 4-MiB image: a sound model, rows made on demand, the last row there at
// once, and "Go to address" finding it.
TEST_F(WindowTest, TheFlashViewOfAFourMebibyteImage) {
  Open();
  host.SelectFlashRange(0x08000000, 4096);
  host.Views().ShowFlashView(0x08000000, 0x083FFFFF);
  HexModel* model = window->FlashPage()->Model();
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(model->rowCount(), 4 * 1024 * 1024 / 16);
  const int last = model->rowCount() - 1;
  EXPECT_EQ(S(model->data(model->index(last, 0), Qt::DisplayRole).toString()), "0x083FFFF0");
  EXPECT_EQ(S(model->data(model->index(last, 16), Qt::DisplayRole).toString()), "FF");
  EXPECT_EQ(S(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString()), "  0");
  EXPECT_TRUE(window->FlashPage()->GoTo(QStringLiteral("0x083FFFF8")));
  EXPECT_EQ(window->FlashPage()->Hint(), QStringLiteral("0x08000000"));
  EXPECT_EQ(window->FlashPage()->Table()->currentIndex().row(), last);
  EXPECT_FALSE(window->FlashPage()->GoTo(QStringLiteral("0x09000000")));
  EXPECT_FALSE(window->FlashPage()->GoTo(QStringLiteral("nonsense")));
}

// The window run with a project and "OFF": the download once every unit has answered, the
// result file, and the window closes by itself.
TEST_F(WindowTest, CommandLineWithOffDownloadsAndCloses) {
  Open({SaveDemoProject("job.pvn"), "OFF"});
  for (const char* hidden : {"AutoSpdBtn", "SpdBtnProg", "SpdBtnOpen", "RetryFailed"}) {
    EXPECT_FALSE(Find<QToolButton>(hidden)->isVisible()) << hidden;
  }
  EXPECT_FALSE(Find<QAction>("RetryFailed1")->isVisible());
  EXPECT_TRUE(Find<QToolButton>("SpdBtnExit")->isVisible());
  ASSERT_TRUE(test::RunUntil([this] { return !window->isVisible(); }));
  EXPECT_EQ(host.Unattended().Result(), app::Unattended::Outcome::Succeeded);
  EXPECT_EQ(test::TempDir::Read(dir / "ResDW.Txt"), "Download Success\r\n");
  for (int n = 1; n <= 4; ++n) EXPECT_FALSE(units.Unit(n).Job().Header.empty()) << n;
}

// A space typed anywhere in the window starts Auto, and still reaches the edit.
// Space and Enter start Auto from anywhere in the window but where text is typed: in a settings
// edit, a spin box, "Go to address" or the scan field they are text (and the page stays).
TEST_F(WindowTest, SpaceAndEnterStartAutoOnlyOutsideTextFields) {
  Open();
  ChooseChip("CMT4531KCQ6");
  LoadDemoFile();
  Find<QCheckBox>("CheckBoxSN")->click();
  auto* pages = Find<QTabWidget>("ViewPageCtrl");
  struct Case {
    const char* name;
    QWidget* widget;
    int page;
    Qt::Key key;
    bool startsAuto;
  };
  const Case cases[] = {
      {"a settings edit", Find<QLineEdit>("GainEdit"), 0, Qt::Key_Space, false},
      {"a spin box", Find<QSpinBox>("SpinEditIn"), 0, Qt::Key_Return, false},
      {"the scan field", Find<QLineEdit>("ScanField"), 0, Qt::Key_Space, false},
      {"Go to address", window->FlashPage()->findChild<QLineEdit*>("GoToAddress"), 1,
       Qt::Key_Return, false},
      {"the chip's name, read only", Find<QLineEdit>("MCUNameEdit"), 0, Qt::Key_Space, true},
      {"the pane, read only", Find<QPlainTextEdit>("InfoMemo"), 0, Qt::Key_Return, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.widget, nullptr);
    pages->setCurrentIndex(c.page);
    c.widget->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c.widget);
    QTest::keyClick(c.widget, c.key);
    EXPECT_EQ(host.Channels().At(1).ChannelBusy, c.startsAuto);
    if (!c.startsAuto) {
      EXPECT_EQ(pages->currentIndex(), c.page);
    }
    ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  }
  EXPECT_NE(S(Find<QLineEdit>("GainEdit")->text()).find(' '), std::string::npos);  // typed
}

// In English the widgets and the pane show the catalogue's texts; the core's lines, which the
// log file gets, stay as written.
TEST_F(WindowTest, EnglishWidgetsAndPaneOverTheOriginalLines) {
  struct English {
    English() { view::SetLanguage(view::Language::English); }
    ~English() { view::SetLanguage(view::Language::Original); }
  } english;
  Open();
  EXPECT_EQ(Find<QGroupBox>("GroupBoxComm")->title(), QStringLiteral("Communication"));
  EXPECT_EQ(Find<QToolButton>("AutoSpdBtn")->text(), QStringLiteral("Auto"));
  // Longer English texts are shown whole: the chip field's, and every settings tab.
  EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(),
            QStringLiteral("Please select the target MCU..."));
  auto* tabs = Find<QTabWidget>("PageControlSet")->tabBar();
  EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width());
  ChooseChip("CMT4531KCQ6");
  const QStringList pane = PaneLines();
  const auto& lines = host.View().memo.Lines();
  ASSERT_EQ(static_cast<std::size_t>(pane.size()), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(S(pane[static_cast<qsizetype>(i)]), view::ShownLine(lines[i]));
  }
  EXPECT_NE(std::find_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.find("编程器") != std::string::npos; }),
            lines.end());
  EXPECT_EQ(pane.filter(QStringLiteral("编程器")).size(), 0);
}

}  // namespace
}  // namespace px800::gui

// The window run from the command line with a project file, and "OFF": the download once every
// unit has answered, the result file, and how a failed or missing unit ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/Host.hpp"
#include "support/FakeClock.hpp"
#include "support/HostInternals.hpp"
#include "support/RecordingTransport.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"
#include "view/Language.hpp"
#include "view/Logger.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {
namespace {

using Lines = std::vector<std::string>;
using Outcome = Unattended::Outcome;
namespace p = wire::protocol;

class UnattendedTest : public ::testing::Test {
 protected:
  UnattendedTest() {
    bench.Attach(host);
    host.Firmware().Pause = [](std::chrono::milliseconds) {};
    host.Unattended().CloseWindow = [this] { ++closes; };
    // The job, saved by the window beforehand.
    test::RecordingTransport none;
    test::ScriptedUi makerUi;
    link::SeededRandom makerRandom{1};
    Host maker{clock, makerUi, none, makerRandom};
    maker.ChipMenuClick("CMT4531KCQ6");
    maker.FileOpenBtnClick(dir.Write("app.hex", ":0400000041427F807A\n:02010000AA55FE\n"));
    project = dir / "job.pvn";
    EXPECT_TRUE(maker.SavetoProjectFile1Click(project));
  }

  // Start-up with the command line, units on channels 1..units of which the silent ones never
  // answer the search.
  void Start(const Lines& args, int units, std::set<int> silent = {}) {
    host.DeviceCount = [units] { return units; };
    host.FindDevices = [this, units, silent] {
      app::HostInternals::Identification(host).LinkedCount = 0;
      for (int n = 1; n <= units; ++n) {
        app::HostInternals::Channels(host).At(n).LinkConnected = false;
        if (!silent.contains(n)) app::HostInternals::Transmitter(host).SendIdentify(n);
      }
    };
    host.FormShow(dir / "", args);
    timer2On_ = true;
  }

  // The window's timers on the bench's clock for ms more: the 10-ms timer at every tick, the
  // 50-ms timer, while it is on, at every fifth.
  void Run(std::uint64_t ms) {
    bench.RunTicking(
        [this] {
          clock.millis = static_cast<std::int64_t>(bench.NowMicros() / 1000);
          host.Timer1Timer();
          if (++ticks_ % 5 == 0 && timer2On_) timer2On_ = host.Timer2Timer();
        },
        bench.NowMicros() + ms * 1000);
  }

  bool ResultFileExists() { return std::filesystem::exists(dir / "ResDW.Txt"); }
  long LinesWith(const std::string& text) {
    const auto& memo = host.View().memo.Lines();
    return std::count_if(memo.begin(), memo.end(), [&](const std::string& line) {
      return view::EnglishLine(line).find(text) != std::string::npos;
    });
  }

  test::FakeClock clock;
  test::ScriptedUi ui;
  test::UnitBench bench;
  link::SeededRandom random{21};
  Host host{clock, ui, bench, random};
  test::TempDir dir;
  std::string project;
  int closes = 0;

 private:
  int ticks_ = 0;
  bool timer2On_ = true;
};

TEST_F(UnattendedTest, TheCommandLine) {
  struct Case {
    Lines args;
    bool commandLine, exitAfterDownload;
  };
  const std::vector<Case> cases{
      {{}, false, false},
      {{"job.pvn"}, true, false},
      {{"job.pvn", "OFF"}, true, true},
      {{"job.pvn", "off"}, true, true},
      {{"job.pvn", "oFf"}, true, true},
      {{"job.pvn", "OFFLINE"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
    Host fresh{clock, ui, bench, random};
    fresh.FormShow(dir / "", c.args);
    const Unattended& run = fresh.Unattended();
    EXPECT_EQ(run.CommandLineMode, c.commandLine);
    EXPECT_EQ(run.ExitAfterDownload(), c.exitAfterDownload);
    if (c.commandLine) {
      EXPECT_EQ(run.CommandLineProject, "job.pvn");
    }
    // With parameters only Exit and Download stay on the tool bar.
    const view::MainControls& b = fresh.View().controls;
    EXPECT_TRUE(b.SpdBtnExit.Visible());
    EXPECT_TRUE(b.SpdBtnDownLoad.Visible());
    for (const view::Control* hidden :
         {&b.SpdBtnWrtOPB, &b.AutoSpdBtn, &b.SpdBtnBlankChk, &b.SpdBtnErase, &b.SpdBtnProg,
          &b.SpdBtnVerify, &b.SpdBtnOpen, &b.SpdBtnLoadMore}) {
      EXPECT_EQ(hidden->Visible(), !c.commandLine) << hidden->Text();
    }
  }
}

// With "OFF": once both downloads have ended well, "ResDW.Txt" and the end; the units are not
// restarted. Without it: each unit restarted into its stand-alone work, and the program stays.
TEST_F(UnattendedTest, EveryDownloadEndsWell) {
  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "OFF" : "without OFF");
    for (int n = 1; n <= 2; ++n) bench.Replace(n, {});
    closes = 0;
    std::filesystem::remove(dir / "ResDW.Txt");
    Lines args{project};
    if (off) args.push_back("OFF");
    Start(args, 2);
    Run(3000);
    const Unattended& run = host.Unattended();
    EXPECT_EQ(run.Started(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(run.DownloadsEnded());
    for (int n = 1; n <= 2; ++n) {
      EXPECT_FALSE(bench.Unit(n).Job().Header.empty());
      EXPECT_EQ(bench.Unit(n).Job().Complete, !off);  // a restart followed
    }
    EXPECT_EQ(run.Result(), off ? Outcome::Succeeded : Outcome::Running);
    EXPECT_EQ(closes, off ? 1 : 0);
    EXPECT_EQ(ResultFileExists(), off);
    if (off) {
      EXPECT_EQ(test::TempDir::Read(dir / "ResDW.Txt"), "Download Success\r\n");
    }
  }
}

TEST_F(UnattendedTest, AFailedDownloadEndsTheRunWithoutTheResultFile) {
  bench.Unit(2).InjectedFaults().Statuses.push_back({p::kCmdDownloadBlock, std::nullopt, 0x2C});
  Start({project, "OFF"}, 2);
  Run(3000);
  EXPECT_EQ(host.Unattended().Result(), Outcome::Failed);
  EXPECT_EQ(host.Unattended().FailedChannels(), std::vector<int>{2});
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(ResultFileExists());
  EXPECT_EQ(LinesWith("The download failed on channel(s) 2: the unattended download ends as "
                      "failed, with no ResDW.Txt."),
            1);
}

// A unit that answered and then went away gets no job: the run fails, it does not claim
// success for the units that got it.
TEST_F(UnattendedTest, AUnitGoneBeforeItsDownloadFailsTheRun) {
  Start({project, "OFF"}, 2);
  host.Timer2Timer();  // the search
  bench.Run();
  app::HostInternals::Channels(host).At(2).LinkConnected = false;
  EXPECT_FALSE(host.Timer2Timer());  // both answered: the download starts where it can
  EXPECT_EQ(host.Unattended().Started(), std::vector<int>{1});
  Run(3000);
  EXPECT_EQ(host.Unattended().Result(), Outcome::Failed);
  EXPECT_EQ(host.Unattended().FailedChannels(), std::vector<int>{2});
  EXPECT_FALSE(ResultFileExists());
}

// A unit that never answers: after 30 s the channels are named, once. With "OFF" the run ends
// as failed; without it the window goes on waiting for the operator.
TEST_F(UnattendedTest, AUnitThatNeverAnswersIsNamedAfterTheWait) {
  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "OFF" : "without OFF");
    closes = 0;
    host.View().memo.Clear();
    Lines args{project};
    if (off) args.push_back("OFF");
    Start(args, 3, {2, 3});
    Run(29'000);
    EXPECT_EQ(LinesWith("have not answered"), 0);
    Run(31'000);
    const std::string named = "Channel(s) 2, 3 have not answered the search in 30 s";
    EXPECT_EQ(LinesWith(named), 1);
    EXPECT_EQ(host.Unattended().Unanswered(), (std::vector<int>{2, 3}));
    EXPECT_EQ(host.Unattended().Result(), off ? Outcome::Failed : Outcome::Running);
    EXPECT_EQ(closes, off ? 1 : 0);
    EXPECT_TRUE(host.Unattended().Started().empty());
    EXPECT_TRUE(bench.Unit(1).Job().Header.empty());
    EXPECT_FALSE(ResultFileExists());
  }
}

// A missing project is said in the pane; with "OFF" nobody would close a box, so there is
// none (not even for the missing firmware file) and the run ends as failed.
TEST_F(UnattendedTest, AMissingProjectIsSaidAndEndsAnOffRun) {
  const std::string missing = dir / "gone.pvn";
  const std::string line = "File of " + missing + " is not found!";
  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "OFF" : "without OFF");
    closes = 0;
    ui.shown.clear();
    host.View().memo.Clear();
    Lines args{missing};
    if (off) args.push_back("OFF");
    Start(args, 1);
    Run(500);
    EXPECT_EQ(LinesWith(line), 1);
    const Lines boxes =
        off ? Lines{} : Lines{"info: 文件\"PX800LTR.FWR\"没有找到，请确认！", "info: " + line};
    EXPECT_EQ(ui.shown, boxes);
    EXPECT_EQ(host.Unattended().ProjectProblem(), line);
    EXPECT_EQ(host.Unattended().Result(), off ? Outcome::Failed : Outcome::Running);
    EXPECT_EQ(closes, off ? 1 : 0);
    EXPECT_FALSE(ResultFileExists());
  }
}

}  // namespace
}  // namespace px800::app

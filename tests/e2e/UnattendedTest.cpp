// Firmware upgrades, the window's command-line run and the units' stand-alone work, through
// the real programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "e2e/Programs.hpp"

namespace {

using namespace px800::e2e;
using px800::test::TempDir;
namespace fs = std::filesystem;

// A project file of the demo job.
std::string SaveProject(const TempDir& dir) {
  const std::string project = dir / "job.pvn";
  const Outcome save = RunCli("project save " + project +
                              " --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex");
  EXPECT_EQ(save.status, 0) << save.errors;
  return project;
}

TEST(Unattended, UnitsAreUpgradedToTheFirmwareFilesVersion) {
  TempDir dir;
  std::string firmware;
  for (int i = 0; i < 20000; ++i) firmware.push_back(static_cast<char>(i * 31 + i / 7));
  dir.Write("fw.bin", firmware);
  const std::string pack = std::string(PX800_SIM) + " fwpack " + (dir / "fw.bin") + " " +
                           (dir / "PX800LTR.FWR") + " --min-version V2.20 > /dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  const std::string cli = "--app-dir " + (dir / "") + " --json upgrade";
  {
    Simulator sim(dir / "", 2, {},
                  {"--firmware-version", "V1.00", "--firmware", dir / "PX800LTR.FWR"});
    const Outcome o = RunCli(cli);
    ASSERT_FALSE(o.document.is_discarded()) << o.text << o.errors;
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_EQ(o.document["min_version"], "V2.20");
    EXPECT_EQ(o.document["blocks"], 10);
    for (const auto& ch : o.document["channels"]) {
      EXPECT_EQ(ch["result"], "ok");
      EXPECT_EQ(ch["ident"], "PX800LTR V2.20,emulated unit");
      EXPECT_EQ(ch["message"], "upgraded: PX800LTR V2.20,emulated unit");
    }
    // Now up to date; --force upgrades them all the same.
    const Outcome again = RunCli(cli);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.document["channels"][0]["message"], "up to date: PX800LTR V2.20,emulated unit");
    const Outcome forced = RunCli(cli + " --force");
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.document["channels"][1]["message"], "upgraded: PX800LTR V2.20,emulated unit");
  }
  {
    // A unit that refuses a block: its upgrade fails, the other's goes on.
    Simulator sim(dir / "", 2, {"2:status:0xB7=0x31"},
                  {"--firmware-version", "V1.00", "--firmware", dir / "PX800LTR.FWR"});
    const Outcome o = RunCli(cli + " --search-timeout 1");
    ASSERT_FALSE(o.document.is_discarded()) << o.text << o.errors;
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "failed"}));
    EXPECT_EQ(o.document["channels"][1]["message"], "the upgrade failed: 数据编程校验错误!");
  }
  EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " upgrade --firmware " + (dir / "fw.bin")).status,
            2);
}

TEST(Unattended, RunProjectWithOff) {
  TempDir dir;
  const std::string project = SaveProject(dir);
  const std::string cli = "--app-dir " + (dir / "") + " run-project " + project + " OFF";
  {
    Simulator sim(dir / "", 2, {});
    const Outcome o = RunCli(cli);
    EXPECT_EQ(o.status, 0) << o.text << o.errors;
    EXPECT_EQ(TempDir::Read(dir / "ResDW.Txt"), "Download Success\r\n");
  }
  {
    // Unit 2 fails its download: no result file, a failed exit, and the unit named.
    Simulator sim(dir / "", 2, {"2:status:0x55=0x2C"});
    const Outcome o = RunCli(cli);
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
    EXPECT_NE(o.text.find("通道 2 下载失败：无人值守下载以失败结束，不写 ResDW.Txt。"),
              std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("failed         Flash Memory错误！"), std::string::npos) << o.text;
  }
  {
    // Unit 2 never answers: the run ends after the wait.
    Simulator sim(dir / "", 2, {"2:silent"});
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = RunCli(cli + " --answer-wait 1 --json");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
    EXPECT_EQ(Results(o.document), (std::vector<std::string>{"failed", "not-connected"}));
    EXPECT_EQ(o.document["result_file"], "none");
  }
  {
    // Channel 2's port cannot be opened: its unit will never answer, and the run ends at once
    // instead of after the 30 s a unit has to answer.
    Simulator sim(dir / "", 1, {});
    dir.Write("ConfigKpg.ini", "; px800\r\n[Connection]\r\nDEV1=" + sim.UnitPath(1) +
                                   "\r\nDEV2=" + (dir / "no-such-port") + "\r\n");
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = RunCli(cli + " --json");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
    EXPECT_EQ(Results(o.document), (std::vector<std::string>{"failed", "not-connected"}));
    EXPECT_NE(o.errors.find("通道 2 的端口无法打开"), std::string::npos) << o.errors;
  }
}

#ifdef PX800_GUI
// The window started with a project and OFF, as a line-side script starts it: offscreen, it
// downloads to both units, writes ResDW.Txt and ends with 0; with a unit failing, with 1 and
// no ResDW.Txt.
TEST(Unattended, TheWindowWithOff) {
  TempDir dir;
  const std::string project = SaveProject(dir);
  const std::string window = "QT_QPA_PLATFORM=offscreen LANGUAGE=zh timeout 60 " +
                             std::string(PX800_GUI) + " --app-dir " + (dir / "") + " " + project +
                             " OFF >/dev/null 2>&1";
  const auto run = [&window] {
    const int status = std::system(window.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    Simulator sim(dir / "", 2, {});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(TempDir::Read(dir / "ResDW.Txt"), "Download Success\r\n");
  }
  {
    Simulator sim(dir / "", 2, {"2:status:0x55=0x2C"});
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
  }
}

// A job that is not the one expected: neither the window nor run-project starts, nothing
// reaches a unit, and there is no ResDW.Txt.
TEST(Unattended, AnotherJobThanExpectedStartsNothing) {
  TempDir dir;
  const std::string project = SaveProject(dir);
  Simulator sim(dir / "", 2, {});
  const std::string window = "QT_QPA_PLATFORM=offscreen timeout 60 " + std::string(PX800_GUI) +
                             " --app-dir " + (dir / "") + " --expect-fingerprint 00000000 " +
                             project + " OFF >/dev/null 2>&1";
  const int status = std::system(window.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
  const Outcome cli = RunCli("--app-dir " + (dir / "") + " run-project " + project +
                             " OFF --expect-fingerprint 00000000");
  EXPECT_EQ(cli.status, 2);
  EXPECT_NE(cli.errors.find("00000000"), std::string::npos) << cli.errors;
  EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
  sim.Stop();
  for (const long bytes : sim.FromHost()) EXPECT_EQ(bytes, 0);
}
#endif

// Downloaded and restarted, the units program chips by themselves; the off-line start restarts
// them again, and watch counts what they report.
TEST(Unattended, OfflineStartThenWatch) {
  TempDir dir;
  const std::string project = SaveProject(dir);
  Simulator sim(dir / "", 2, {}, {"--produce-every", "100", "--ng-every", "3"});
  const std::string app = "--app-dir " + (dir / "");
  ASSERT_EQ(RunCli(app + " run-project " + project).status, 0);
  const Outcome start = RunCli(app + " --json offline-start");
  EXPECT_EQ(start.status, 0) << start.text << start.errors;
  EXPECT_EQ(Results(start.document), (std::vector<std::string>{"ok", "ok"}));
  const Outcome watch = RunCli(app + " --json watch --until-count 6 --seconds 20");
  ASSERT_FALSE(watch.document.is_discarded()) << watch.text << watch.errors;
  EXPECT_EQ(watch.status, 1);  // every third chip fails
  EXPECT_EQ(watch.document["stopped"], "count");
  EXPECT_GE(watch.document["ok"].get<int>() + watch.document["ng"].get<int>(), 6);
  EXPECT_GE(watch.document["ng"].get<int>(), 1);
  int standAlone = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir / "records")) {
    if (file.path().extension() != ".jsonl") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      standAlone += line.find("\"command\":\"stand-alone\"") != std::string::npos;
    }
  }
  EXPECT_GE(standAlone, 6);
}

// watch --restart restarts the units and listens on the same open ports: every chip a unit
// reports while it runs is counted and in the production record, the first included. (With
// offline-start and then watch, chips made between the two are seen by nobody.)
TEST(Unattended, WatchWithRestartCountsEveryChip) {
  TempDir dir;
  const std::string project = SaveProject(dir);
  Simulator sim(dir / "", 2, {}, {"--produce-every", "40", "--ng-every", "4"});
  const std::string app = "--app-dir " + (dir / "");
  ASSERT_EQ(RunCli(app + " download --project " + project).status, 0);
  fs::remove_all(dir / "records");
  BackgroundCli listening(app + " --json watch --restart");
  // Production runs a while once the first chip is in the record, however long the listener
  // took to start; the units stop before the listener, so that what they reported is read.
  const auto recordLines = [&dir] {
    std::size_t lines = 0;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(dir / "records", ec)) {
      if (file.path().extension() != ".jsonl") continue;
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) ++lines;
    }
    return lines;
  };
  for (int i = 0; i < 600 && recordLines() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(recordLines(), 0u) << "no chip in the record within 30 s";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sim.Stop();
  for (std::size_t before = 0; before != recordLines();) {
    before = recordLines();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const Outcome watch = listening.Finish(SIGTERM);
  ASSERT_FALSE(watch.document.is_discarded()) << watch.text << watch.errors;
  const auto reported = sim.ChipsReported();
  ASSERT_EQ(reported.size(), 2u) << TempDir::Read(dir / "sim.out");
  std::map<int, std::pair<long, long>> recorded;
  for (const auto& file : fs::directory_iterator(dir / "records")) {
    if (file.path().extension() != ".jsonl") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      const json record = json::parse(line);
      auto& [ok, failed] = recorded[record["channel"].get<int>()];
      ++(record["result"] == "ok" ? ok : failed);
    }
  }
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const auto& counted = watch.document["channels"][n - 1];
    EXPECT_GT(reported[n - 1].first, 10);
    EXPECT_EQ(counted["ok"].get<long>(), reported[n - 1].first);
    EXPECT_EQ(counted["ng"].get<long>(), reported[n - 1].second);
    EXPECT_EQ(recorded[n], reported[n - 1]);
  }
}

}  // namespace

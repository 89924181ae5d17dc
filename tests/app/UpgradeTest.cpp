// Firmware upgrades of the units through the Host, against emulated units that check every
// block: automatic at the search, on demand from the menu, and how failures end.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Host.hpp"
#include "support/FakeClock.hpp"
#include "support/FirmwareFiles.hpp"
#include "support/HostInternals.hpp"
#include "support/PaneLines.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"
#include "wire/FirmwareFile.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {
namespace {

using Lines = std::vector<std::string>;
using State = link::FirmwareUpgrade::State;
namespace p = wire::protocol;

// 5,000 bytes of firmware, three blocks, for units that must run V2.20.
std::string FirmwareFile() {
  std::vector<std::uint8_t> firmware(5000);
  for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<std::uint8_t>(i * 7);
  std::mt19937 engine(3);
  return wire::WriteFirmwareFile(firmware, "V2.20",
                                 [&] { return static_cast<std::uint8_t>(engine()); });
}

class UpgradeTest : public ::testing::Test {
 protected:
  UpgradeTest() {
    bench.Attach(host);
    UseFirmwareFile(FirmwareFile());
    host.Firmware().Pause = [this](std::chrono::milliseconds ms) { pauses.push_back(ms); };
  }

  // The file the host reads at start-up; the units take the firmware it holds.
  void UseFirmwareFile(const std::string& file) {
    firmware = std::make_shared<wire::Firmware>(
        wire::ReadFirmwareFile({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}));
    dir.Write("PX800LTR.FWR", file);
  }

  // Units on channels 1..count running version (or their loader), which take the file's
  // firmware; the window's start-up reads the file.
  void Units(int count, const char* product, const char* version) {
    for (int n = 1; n <= count; ++n) bench.Replace(n, {product, version, 1, 0, firmware});
    host.DeviceCount = [count] { return count; };
    host.FindDevices = [this, count] {
      ++searches;
      app::HostInternals::Identification(host).LinkedCount = 0;
      for (int n = 1; n <= count; ++n) {
        app::HostInternals::Channels(host).At(n).LinkConnected = false;
        app::HostInternals::Transmitter(host).SendIdentify(n);
      }
    };
    host.FormShow(dir / "");
  }

  // The 50-ms timer until it goes off, the units answering between its ticks.
  int RunTimer2() {
    int ticks = 0;
    while (host.Timer2Timer() && ticks < 20) {
      bench.Run();
      ++ticks;
    }
    return ticks;
  }

  int BlocksSentTo(int channel) {
    int blocks = 0;
    for (const auto& [code, parameter] : bench.Unit(channel).Commands()) {
      blocks += code == p::kCmdFirmwareBlock;
    }
    return blocks;
  }
  Lines ChannelLines(int channel) { return test::ChannelLines(host.View().memo, channel); }

  test::FakeClock clock;
  test::ScriptedUi ui;
  test::UnitBench bench;
  link::SeededRandom random{11};
  Host host{clock, ui, bench, random};
  test::TempDir dir;
  std::shared_ptr<wire::Firmware> firmware;
  std::vector<std::chrono::milliseconds> pauses;
  int searches = 0;
};

// A unit with older firmware, or in its loader, takes the file's at the first search, restarts
// into it and is found with it at the search that follows.
TEST_F(UpgradeTest, OutdatedUnitsAreUpgradedAndFoundAgain) {
  struct Case {
    const char* product;
    const char* version;
  };
  for (const Case& c : {Case{"PX800LTR", "V1.00"}, Case{"PX800XXX", "V0.10"}}) {
    SCOPED_TRACE(c.product + std::string(" ") + c.version);
    searches = 0;
    pauses.clear();
    Units(2, c.product, c.version);
    host.View().memo.Clear();
    EXPECT_LT(RunTimer2(), 20);
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)});
    for (int n = 1; n <= 2; ++n) {
      EXPECT_EQ(BlocksSentTo(n), 3);
      EXPECT_EQ(host.Upgrade().StateOf(n), State::Done);
      EXPECT_EQ(host.Channels().At(n).Ident, "PX800LTR V2.20,emulated unit");
      EXPECT_EQ(ChannelLines(n), (Lines{fmt::format("开始升级编程器{}固件......", n),
                                        fmt::format("Firmware {} Upgrade Completed!", n),
                                        "找到设备：PX800LTR V2.20,emulated unit!"}));
    }
    EXPECT_EQ(app::HostInternals::Identification(host).LinkedCount, 2);
  }
}

// "Do Firmware Upgrade" upgrades the units that answered, wherever they sit: with units on
// channels 1 and 3 only, channel 2 gets nothing.
TEST_F(UpgradeTest, TheMenuUpgradesEveryLinkedUnitWhereverItSits) {
  Units(3, "PX800LTR", "V2.20");
  bench.Unplug(2);
  EXPECT_EQ(RunTimer2(), 20);  // channel 2 never answers: the timer stays on
  ASSERT_EQ(app::HostInternals::Identification(host).LinkedCount, 2);
  EXPECT_EQ(host.DoFirmwareUpgrade1Click(), 2);
  bench.Run();
  EXPECT_EQ(BlocksSentTo(1), 3);
  EXPECT_EQ(BlocksSentTo(2), 0);
  EXPECT_EQ(BlocksSentTo(3), 3);
  EXPECT_EQ(host.Upgrade().StateOf(2), State::None);
  EXPECT_TRUE(ui.shown.empty());
  // The search after them comes from the timer.
  const int before = searches;
  host.Timer2Timer();
  EXPECT_EQ(searches, before + 1);
}

TEST_F(UpgradeTest, TheMenuSaysWhyNothingIsUpgraded) {
  struct Case {
    const char* name;
    std::function<void()> beforeStart, afterStart;
    std::string box;
  };
  const auto nothing = [] {};
  const std::vector<Case> cases{
      {"no unit answered", nothing, nothing, "info: No Device is Connected!"},
      {"the file has gone since start-up", nothing,
       [this] { std::filesystem::remove(dir / "PX800LTR.FWR"); },
       "info: 文件\"PX800LTR.FWR\"没有找到，请确认！"},
      {"the file is not a firmware file", [this] { dir.Write("PX800LTR.FWR", "junk"); }, nothing,
       "info: Firmware file \"" + dir / "PX800LTR.FWR" +
           "\" cannot be used: it is too short to be one. No unit was upgraded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("PX800LTR.FWR", FirmwareFile());
    c.beforeStart();
    Units(1, "PX800LTR", "V2.20");
    c.afterStart();
    ui.shown.clear();
    EXPECT_EQ(host.DoFirmwareUpgrade1Click(), 0);
    EXPECT_EQ(ui.shown, Lines{c.box});
    EXPECT_EQ(BlocksSentTo(1), 0);
  }
}

// An upgrade that fails, on a block's answer or by its time-out, ends: the search after
// upgrades comes, and a unit that still needs firmware then is left out, not upgraded for
// ever.
TEST_F(UpgradeTest, AFailedUpgradeEndsAndIsNotRepeated) {
  struct Case {
    const char* name;
    std::function<void(sim::ProgrammerUnit::Faults&)> fault;
    const char* failure;
  };
  const std::vector<Case> cases{
      {"a block refused",
       [](auto& f) {
         f.Statuses.push_back({p::kCmdFirmwareBlock, std::nullopt, 0x31});
       },
       "数据编程校验错误!"},
      {"no answer in time",
       [](auto& f) {
         f.Delays.push_back({p::kCmdFirmwareBlock, std::nullopt, 70'000'000});
       },
       "命令执行操作超时！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Units(1, "PX800LTR", "V1.00");
    c.fault(bench.Unit(1).InjectedFaults());
    searches = 0;
    host.Timer2Timer();  // the first search, and the upgrade it starts
    bench.RunTicking([this] { host.Timer1Timer(); }, bench.NowMicros() + 80'000'000);
    EXPECT_EQ(host.Upgrade().StateOf(1), State::Failed);
    EXPECT_FALSE(host.Channels().At(1).ChannelBusy);
    EXPECT_EQ(RunTimer2(), 20);  // never linked: the timer stays on, and searches once more
    EXPECT_EQ(searches, 2);
    const Lines lines = ChannelLines(1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.failure), lines.end());
    EXPECT_EQ(lines.back(),
              "The unit still needs new firmware after its upgrade: it is left out. Do Firmware "
              "Upgrade, or a new search, tries again.");
    EXPECT_EQ(BlocksSentTo(1), 1);
  }
}

// A file may ask for up to 60 blocks, more than its 64-KiB image holds: from the 33rd on, a block
// takes its bytes from the image's start again, as the units expect, and they take it.
TEST_F(UpgradeTest, AFileOfMoreThan32BlocksUpgradesTheUnits) {
  std::string file = FirmwareFile();
  test::SetFirmwareEnd(file, 4096 + 33 * 1024);
  UseFirmwareFile(file);
  Units(1, "PX800LTR", "V1.00");
  EXPECT_LT(RunTimer2(), 20);
  EXPECT_EQ(BlocksSentTo(1), 34);
  EXPECT_EQ(host.Upgrade().StateOf(1), State::Done);
  EXPECT_EQ(host.Channels().At(1).Ident, "PX800LTR V2.20,emulated unit");
}

// A refused file says nothing about which units are too old: a unit below the version it names
// is used as it is, not left out for an upgrade that cannot start.
TEST_F(UpgradeTest, ARefusedFileLeavesEveryUnitUsable) {
  std::string file = FirmwareFile();
  file[4000] = static_cast<char>(file[4000] ^ 1);  // its sum no longer holds
  UseFirmwareFile(file);
  Units(1, "PX800LTR", "V1.00");
  EXPECT_LT(RunTimer2(), 20);
  EXPECT_EQ(BlocksSentTo(1), 0);
  EXPECT_TRUE(host.Channels().At(1).LinkConnected);
  EXPECT_EQ(ChannelLines(1).back(), "找到设备：PX800LTR V1.00,emulated unit!");
}

// Without a firmware file an outdated unit is left out, and the pane says why.
TEST_F(UpgradeTest, WithoutAFirmwareFileAnOutdatedUnitIsLeftOutWithALine) {
  std::filesystem::remove(dir / "PX800LTR.FWR");
  Units(1, "PX800LTR", "V1.00");
  app::HostInternals::Identification(host).MinFirmwareVersion = {'V', '2', '.', '2', '0'};
  RunTimer2();
  EXPECT_EQ(BlocksSentTo(1), 0);
  EXPECT_FALSE(host.Channels().At(1).ChannelBusy);
  EXPECT_EQ(ChannelLines(1).back(),
            "The unit's firmware needs an upgrade, and no firmware file is loaded: it is left out");
}

}  // namespace
}  // namespace px800::app

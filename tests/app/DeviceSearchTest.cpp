// The host finding emulated units on pseudo-terminals through its real serial ports, and
// running an operation on them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/AttachDevices.hpp"
#include "app/EventLoop.hpp"
#include "app/Host.hpp"
#include "data/Images.hpp"
#include "serial/Devices.hpp"
#include "sim/PtyServer.hpp"
#include "support/FakeClock.hpp"
#include "support/HostInternals.hpp"
#include "support/PaneLines.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "view/Language.hpp"
#include "view/Logger.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Connects a real serial::Devices to the host, so searches open real ports on the emulated units'
// pseudo-terminals. Members are constructed in declaration order: devices needs the loop's
// dispatcher and the folder, and host needs clock, ui, devices and random. Moving a member above
// what it uses would build it against an unconstructed object.
class DeviceSearchTest : public ::testing::Test {
 protected:
  DeviceSearchTest() { AttachDevices(host, devices); }
  // Closes every port while host, devices and loop all still exist.
  ~DeviceSearchTest() override { devices.CloseAll(); }

  // Writes ConfigKpg.ini into the folder devices reads. The comment line comes first because
  // "[Connection]" is looked for only from the second line on. DEV numbers start at 1 in list
  // order, so {a, b} gives DEV1=a and DEV2=b, and channel n is ports[n-1].
  void WriteConfig(const std::vector<std::string>& ports) {
    std::string text = "; px800\r\n[Connection]\r\n";
    for (std::size_t i = 0; i < ports.size(); ++i)
      text += fmt::format("DEV{}={}\r\n", i + 1, ports[i]);
    dir.Write("ConfigKpg.ini", text);
  }
  // Runs the loop until the condition holds or ten seconds pass. A timeout returns false, so the
  // ASSERT fails instead of the test hanging.
  bool RunUntil(const std::function<bool()>& done) {
    return loop.RunUntil(done, EventLoop::Clock::now() + 10s);
  }
  Lines ChannelLines(int channel) { return test::ChannelLines(host.View().memo, channel); }

  test::TempDir dir;
  EventLoop loop;
  test::FakeClock clock;
  test::ScriptedUi ui;
  // The port list is read from the temp folder. The sysfs root is a folder that does not exist, so
  // no USB adapter is found there. The callback that takes a duration does nothing.
  serial::Devices devices{loop.Dispatcher(), dir / "", dir / "no-sysfs",
                          [](std::chrono::milliseconds) {}};
  // A fixed seed makes the host's random values the same on every run.
  link::SeededRandom random{5};
  Host host{clock, ui, devices, random};
};

TEST_F(DeviceSearchTest, FindsTheUnitsAndLeavesOutAPortThatCannotBeOpened) {
  sim::PtyServer units(3, {});
  units.Start();
  // DEV2 names a path that does not exist, so the units land on channels 1, 3 and 4.
  WriteConfig({units.DevicePath(0), "/dev/px800-none", units.DevicePath(1), units.DevicePath(2)});
  devices.BitBtnFindDevClick();
  // All four listed ports count, including the one that could not be opened.
  EXPECT_EQ(devices.DeviceCount(), 4);
  ASSERT_TRUE(RunUntil([&] { return app::HostInternals::Identification(host).LinkedCount == 3; }));
  for (int n : {1, 3, 4}) {
    EXPECT_TRUE(host.Channels().At(n).LinkConnected) << n;
    EXPECT_EQ(ChannelLines(n), Lines{"找到设备：PX800LTR V2.10,emulated unit!"}) << n;
  }
  EXPECT_FALSE(host.Channels().At(2).LinkConnected);
  EXPECT_EQ(ChannelLines(2),
            Lines{"Error opening serial port:/dev/px800-none: No such file or directory"});
  EXPECT_EQ(devices.PortOf(2), "/dev/px800-none");
  EXPECT_EQ(devices.PortOf(3), units.DevicePath(1));
  // Channel 5 lies past the four listed ports, so it has no port.
  EXPECT_EQ(devices.PortOf(5), "");
  const auto& memo = host.View().memo.Lines();
  // Each port checked is logged with its channel number and path. The time stamp is the fixed one
  // the expected lines hold.
  EXPECT_NE(
      std::find(memo.begin(), memo.end(),
                fmt::format("> 09:05:07 Checking Device 1 In {}............", units.DevicePath(0))),
      memo.end());

  // A second search closes and reopens every port and finds the units again.
  devices.BitBtnFindDevClick();
  // The units are found again after every port is closed and reopened.
  ASSERT_TRUE(RunUntil([&] { return app::HostInternals::Identification(host).LinkedCount == 3; }));
}

TEST_F(DeviceSearchTest, NoPortToSearchSaysWhereItLooked) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no ConfigKpg.ini
    std::string note;
  };
  const std::string file = dir / "ConfigKpg.ini";
  const std::string namesNone =
      "No port to search: " + file +
      " names none. It needs a line \"[Connection]\", looked for from the second line on, "
      "followed by lines such as DEV1=/dev/ttyUSB0.";
  const Case cases[] = {
      {"header on line 1", "[Connection]\r\nDEV1=/dev/ttyUSB0\r\n",
       namesNone +
           " Its \"[Connection]\" stands on line 1, where it is not read: put a comment line "
           "before it."},
      {"no DEV line", "; px800\n[Connection]\n", namesNone},
      {"no file, no adapter", nullptr,
       "No port to search: there is no ConfigKpg.ini in " + (dir / "") +
           ", and no USB serial adapter of the kinds the units use (FTDI, driver ftdi_sio; "
           "Silicon Labs, driver cp210x) is free under " +
           (dir / "no-sysfs/class/tty") + "."},
      {"a port", "; px800\n[Connection]\nDEV1=/dev/ttyUSB0\n", ""},
  };
  // Each case starts from a memo with nothing from the case before. The last case, which has a
  // port, expects an empty note.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first lets the no-file case run even though earlier cases wrote one.
    std::filesystem::remove(file);
    if (c.config != nullptr) dir.Write("ConfigKpg.ini", c.config);
    host.View().memo.Clear();
    devices.LoadPortList();
    EXPECT_EQ(view::English(devices.PortListNote()), c.note);
    if (!c.note.empty()) {
      // A non-empty note is also logged as the memo's last line.
      EXPECT_EQ(view::EnglishLine(host.View().memo.Lines().back()), "> 09:05:07 " + c.note);
    }
  }
}

TEST_F(DeviceSearchTest, AutoOverTheLinesAndAUnitThatGoesAway) {
  sim::PtyServer units(3, {});
  // Unit 1 is at DevicePath(1), which is DEV2, so channel 2 is the one that hangs up partway
  // through programming.
  units.Unit(1).InjectedFaults().HangUpAfter = 3;  // identify, blank check, one block
  units.Start();
  WriteConfig({units.DevicePath(0), units.DevicePath(1), units.DevicePath(2)});
  host.ChipMenuClick("CMT4531KCQ6");
  auto& flash = host.Images().FlashImage;
  // Fills 16 KiB with i*5 cut to a byte, so each byte differs from its neighbours. TrimFlashEnd
  // then sets the job's end from the image before ImageLoaded is set by hand.
  for (std::size_t i = 0; i < 16 * 1024; ++i) flash[i] = static_cast<std::uint8_t>(i * 5);
  data::TrimFlashEnd(host.Target(), host.Job(), host.Images());
  host.Target().ImageLoaded = true;

  devices.BitBtnFindDevClick();
  ASSERT_TRUE(RunUntil([&] { return app::HostInternals::Identification(host).LinkedCount == 3; }));
  // Starts a blank check directly on each channel from a clean state: area 0 and nothing received.
  // AutoChain lets it run on through the later steps.
  for (int n = 1; n <= 3; ++n) {
    link::Channel& ch = app::HostInternals::Channels(host).At(n);
    ch.OpArea = 0;
    ch.RxLen = 0;
    ch.AutoChain = true;
    app::HostInternals::Operations(host).StartBlankCheck(n);
  }
  // Waits until no channel is busy, whether it succeeded or failed.
  ASSERT_TRUE(RunUntil([&] {
    for (int n = 1; n <= 3; ++n) {
      if (host.Channels().At(n).ChannelBusy) return false;
    }
    return true;
  }));
  // Channels 1 and 3 end on the same final line.
  for (int n : {1, 3}) EXPECT_EQ(ChannelLines(n).back(), "写Option Byte操作成功！") << n;
  EXPECT_EQ(ChannelLines(2).back(), "设备已断开连接！");
  EXPECT_EQ(host.View().gauges.At(2).Colour, view::GaugeColour::Red);
  // Its outcome: failed, with no status of a unit, and the line that said why.
  const link::Outcome& gone = host.LastOutcome(2);
  EXPECT_EQ(gone.Kind, link::OutcomeKind::Failed);
  EXPECT_EQ(gone.Code, std::nullopt);
  EXPECT_EQ(gone.Text, "设备已断开连接！");
  for (int n : {1, 3}) EXPECT_TRUE(host.LastOutcome(n).Ok()) << n;
  // The port that hung up is closed and removed from the COM list, which keeps the other two paths
  // in their order.
  EXPECT_FALSE(devices.Port(2).IsOpen());
  EXPECT_EQ(host.View().controls.ComboBoxCOM.Items(),
            (std::vector<std::string>{units.DevicePath(0), units.DevicePath(2)}));
  // The server's lock is held while the unit's chip is read, so the comparison does not race the
  // unit's thread. Unit 2 is on channel 3.
  const auto lock = units.Lock();
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 16 * 1024,
                         units.Unit(2).TargetChip().Flash.begin()));
}

// A unit unplugged while idle: one line says so, and its gauge shows the channel has no unit.
TEST_F(DeviceSearchTest, AUnitUnpluggedWhileIdleIsShownGone) {
  sim::PtyServer units(2, {});
  // One command is the identification, so this unit is linked and then drops.
  units.Unit(1).InjectedFaults().HangUpAfter = 1;  // it answers the search, then goes
  units.Start();
  WriteConfig({units.DevicePath(0), units.DevicePath(1)});
  devices.BitBtnFindDevClick();
  // The wait needs both the link count and the closed port, so the dropped line has been noticed
  // before anything is checked.
  ASSERT_TRUE(RunUntil([&] {
    return app::HostInternals::Identification(host).LinkedCount == 2 && !devices.Port(2).IsOpen();
  }));
  EXPECT_EQ(ChannelLines(2),
            (Lines{"找到设备：PX800LTR V2.10,emulated unit!", "设备已断开连接！"}));
  EXPECT_FALSE(host.View().gauges.At(2).Present);
  EXPECT_TRUE(host.View().gauges.At(1).Present);
}

// "Start Off-line Progrm": every listed unit is restarted into its stand-alone work, a port
// that cannot be opened leaves only its channel out; nothing is searched, and the channels stay
// in link mode, where the units' progress is shown.
TEST_F(DeviceSearchTest, OfflineStartRestartsEveryListedUnit) {
  sim::PtyServer units(3, {});
  units.Start();
  WriteConfig({units.DevicePath(0), "/dev/px800-none", units.DevicePath(1), units.DevicePath(2)});
  devices.StartOfflineProgrm();
  // After the restart requests are sent, the test polls the units up to 500 times at 10 ms, about
  // 5 s, because each unit logs commands on its own thread.
  ASSERT_TRUE(devices.WaitSent(2s));
  const auto restarted = [&units](std::size_t unit) {
    const auto lock = units.Lock();
    const auto& commands = units.Unit(unit).Commands();
    return std::any_of(commands.begin(), commands.end(),
                       [](const auto& c) { return c.first == wire::protocol::kCmdRestart; });
  };
  for (int wait = 0; wait < 500 && !(restarted(0) && restarted(1) && restarted(2)); ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  for (std::size_t unit = 0; unit < 3; ++unit) {
    SCOPED_TRACE(unit);
    EXPECT_TRUE(restarted(unit));
    const auto lock = units.Lock();
    // One command per unit, the restart, shows no identification request was sent.
    EXPECT_EQ(units.Unit(unit).Commands().size(), 1u);  // the restart alone: no search
  }
  for (int n : {1, 3, 4}) EXPECT_TRUE(devices.Port(n).IsOpen()) << n;
  EXPECT_EQ(ChannelLines(2),
            Lines{"Error opening serial port:/dev/px800-none: No such file or directory"});
  // Nothing was identified, so no unit is linked although ports 1, 3 and 4 are open.
  EXPECT_EQ(app::HostInternals::Identification(host).LinkedCount, 0);
  EXPECT_FALSE(host.Channels().At(1).LinkConnected);
  const auto& memo = host.View().memo.Lines();
  EXPECT_NE(std::find(memo.begin(), memo.end(), "> 09:05:07 Start Off-Line Programming......"),
            memo.end());
}

}  // namespace
}  // namespace px800::app

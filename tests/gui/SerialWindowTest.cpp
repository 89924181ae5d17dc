// The window as it runs at a bench: its real serial ports on emulated units behind
// pseudo-terminals, found by the first search and running Auto from the tool bar.
#include <gtest/gtest.h>

#include <QToolButton>

#include <fmt/format.h>

#include "gui/MainWindow.hpp"
#include "gui/Program.hpp"
#include "gui/QtEnvironment.hpp"
#include "sim/PtyServer.hpp"
#include "support/TempDir.hpp"

namespace px800::gui {
namespace {

TEST(SerialWindow, AutoOnFourUnitsThroughTheRealPorts) {
  test::App();
  test::TempDir dir;
  sim::PtyServer units(4, {});
  units.Start();
  // The units are listed as DEV1 to DEV4, each mapped to the pseudo-terminal path of unit i, so
  // channel n is served by unit n-1.
  std::string ini = "; units\r\n[Connection]\r\n";
  for (std::size_t i = 0; i < 4; ++i)
    ini += fmt::format("DEV{}={}\r\n", i + 1, units.DevicePath(i));
  dir.Write("ConfigKpg.ini", ini);

  Program program(dir / "");
  app::Host& host = program.Host();
  host.Firmware().BoxWhenMissing = false;  // nobody would close it here
  MainWindow window(host, [&program](int n) { return program.Devices().PortOf(n); });
  window.SetStartUp(dir / "", {});
  window.show();
  // The first search has to link all four ports before a chip and file are chosen, so that Auto
  // runs on every channel.
  ASSERT_TRUE(test::RunUntil([&] { return host.LinkedCount() == 4; }));
  host.ChipMenuClick("CMT4531KCQ6");
  host.Files().DropFile(PX800_EXAMPLES "/demo-firmware.hex");
  ASSERT_TRUE(host.Target().ImageLoaded);
  window.findChild<QToolButton*>(QStringLiteral("AutoSpdBtn"))->click();
  const auto idle = [&] {
    for (int n = 1; n <= 4; ++n) {
      if (host.Channels().At(n).ChannelBusy) return false;
    }
    return true;
  };
  // Auto through real ports gets 30 s, not the default 10 s.
  ASSERT_TRUE(test::RunUntil(idle, 30000));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(host.Channels().At(n).LastResult, 0) << n;
    EXPECT_EQ(window.Gauges()->Gauge(n)->Shown().Percent(), 100) << n;
    // Each gauge's tooltip must name the pseudo-terminal of its own unit, which checks the port
    // mapping that `PortOf` hands to the window.
    EXPECT_NE(window.Gauges()->Gauge(n)->toolTip().indexOf(QString::fromStdString(
                  "Port: " + units.DevicePath(static_cast<std::size_t>(n - 1)))),
              -1);
  }
  window.close();
  const auto lock = units.Lock();
  // Unit index 0 serves channel 1, and the first 8192 bytes of its chip's flash must match the
  // Host's flash image.
  const auto& flash = units.Unit(0).TargetChip().Flash;
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 8192, host.Images().FlashImage.begin()));
}

}  // namespace
}  // namespace px800::gui

// The window's speed, offscreen, with medians of several runs:
//  - a 4-MiB image opened in the flash view and scrolled to its end (target < 50 ms);
//  - Auto on ten units paced at 1,000,000 baud through the window's real ports: the GUI
//    thread's longest stall, seen by a probe posted every 10 ms (target < 30 ms), and the time
//    against the wire time of one channel's bytes (target <= 1.10).
// Usage: gui_bench [RUNS]
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "Offscreen.hpp"
#include "data/ChipSelection.hpp"
#include "data/Images.hpp"
#include "gui/HexModel.hpp"
#include "gui/MainWindow.hpp"
#include "gui/Program.hpp"
#include "gui/RunEvents.hpp"
#include "sim/PtyServer.hpp"

namespace {

using namespace px800;

constexpr std::uint32_t kBaud = 1'000'000;
constexpr int kUnits = 10;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Short pauses: the stalls measured are of the window, not of this loop.
bool RunUntil(const std::function<bool()>& done, int ms) {
  return gui::RunEventsUntil(done, ms, std::chrono::microseconds(200));
}

struct Folder {
  Folder() {
    char pattern[] = "/tmp/px800-bench-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

// Milliseconds to show a 4-MiB flash image and scroll the grid to its last row.
double OpenFourMebibytes(app::Host& host, gui::MainWindow& window) {
  QTableView* table = window.FlashPage()->Table();
  host.View().controls.ViewPageCtrl.SetItemIndex(1);
  host.View().controls.HexViewer.Clear();
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  host.Views().ShowFlashView(0x08000000, 0x083FFFFF);
  table->scrollToBottom();
  table->repaint();
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  if (table->verticalScrollBar()->value() != table->verticalScrollBar()->maximum()) return -1;
  return ms;
}

struct AutoRun {
  double Seconds = 0;
  double WireSeconds = 0;
  double LongestStallMs = 0;
  bool Ok = false;
};

AutoRun AutoOnTenUnits() {
  Folder folder;
  sim::PtyServer units(kUnits, {.Baud = kBaud});
  units.Start();
  std::string ini = "; bench\r\n[Connection]\r\n";
  for (std::size_t i = 0; i < kUnits; ++i) {
    ini += fmt::format("DEV{}={}\r\n", i + 1, units.DevicePath(i));
  }
  std::FILE* file = std::fopen((folder.path + "/ConfigKpg.ini").c_str(), "w");
  std::fputs(ini.c_str(), file);
  std::fclose(file);

  gui::Program program(folder.path);
  app::Host& host = program.Host();
  host.Firmware().BoxWhenMissing = false;
  gui::MainWindow window(host, [&program](int n) { return program.Devices().PortOf(n); });
  window.SetStartUp(folder.path, {});
  window.show();
  AutoRun run;
  if (!RunUntil([&] { return host.LinkedCount() == kUnits; }, 10000)) return run;

  // A 256-KiB image of random bytes.
  host.ChipMenuClick("CMT4531KCQ6");
  std::mt19937 engine(256);
  for (std::size_t i = 0; i < 256 * 1024; ++i) {
    host.Images().FlashImage[i] = static_cast<std::uint8_t>(engine());
  }
  data::TrimFlashEnd(host.Target(), host.Job(), host.Images());
  host.Target().ImageLoaded = true;
  const auto before = units.TrafficOf(0);

  // The probe: how late a 10-ms timer fires while the units run.
  QElapsedTimer probeClock;
  qint64 lastProbe = 0;
  qint64 worst = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probeClock.nsecsElapsed();
    worst = std::max(worst, now - lastProbe - 10'000'000);
    lastProbe = now;
  });

  QElapsedTimer clock;
  clock.start();
  probeClock.start();
  probe.start(10);
  host.AutoSpdBtnClick();
  const bool ended = RunUntil(
      [&] {
        for (int n = 1; n <= kUnits; ++n) {
          if (host.Channels().At(n).ChannelBusy) return false;
        }
        return true;
      },
      120000);
  run.Seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  probe.stop();
  const auto after = units.TrafficOf(0);
  const auto bytes = (after.FromHost - before.FromHost) + (after.ToHost - before.ToHost);
  run.WireSeconds = static_cast<double>(bytes) * 11 / kBaud;
  run.LongestStallMs = static_cast<double>(worst) / 1e6;
  run.Ok = ended;
  for (int n = 1; n <= kUnits; ++n) run.Ok = run.Ok && host.Channels().At(n).LastResult == 0;
  window.close();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  bench::QuietOffscreen();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("px800-bench"));

  {
    Folder folder;
    gui::Program program(folder.path);
    program.Host().Firmware().BoxWhenMissing = false;
    gui::MainWindow window(program.Host(), {});
    window.SetStartUp(folder.path, {});
    window.resize(1280, 860);
    window.show();
    program.Host().SelectFlashRange(0x08000000, 4096);
    std::vector<double> open;
    for (int i = 0; i < std::max(runs, 5); ++i)
      open.push_back(OpenFourMebibytes(program.Host(), window));
    std::printf("4-MiB flash view, opened and scrolled to its end: median %.1f ms (%zu runs)\n",
                Median(open), open.size());
    window.close();
  }

  std::vector<double> stalls, ratios, seconds;
  for (int i = 0; i < runs; ++i) {
    const AutoRun run = AutoOnTenUnits();
    if (!run.Ok) {
      std::fprintf(stderr, "run %d: Auto did not end well on every unit\n", i + 1);
      return 1;
    }
    stalls.push_back(run.LongestStallMs);
    ratios.push_back(run.Seconds / run.WireSeconds);
    seconds.push_back(run.Seconds);
    std::printf("run %d: %.3f s, wire %.3f s, ratio %.3f, longest GUI stall %.1f ms\n", i + 1,
                run.Seconds, run.WireSeconds, run.Seconds / run.WireSeconds, run.LongestStallMs);
  }
  std::printf(
      "Auto on ten units at 1,000,000 baud, 256 KiB: median %.3f s, ratio to the wire "
      "%.3f, longest GUI stall %.1f ms (medians of %d runs)\n",
      Median(seconds), Median(ratios), Median(stalls), runs);
  return 0;
}

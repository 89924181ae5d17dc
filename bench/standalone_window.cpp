// The window listening to units that work by themselves, for a long while: the measuring side
// of bench/production_day.sh. It opens the window on the units of APP_DIR's ConfigKpg.ini,
// waits for them to answer, restarts them into their stand-alone work (the "Start Off-line
// Progrm" command) and then only listens for SECONDS, in the window's own event loop. It
// prints one JSON object: the resident memory sampled every second (peak, at 120 s, at the
// end), the GUI thread's longest stall (a probe timer every 10 ms, and how late it fired),
// the chips each channel counted and the lines the pane holds.
// Usage: standalone_window APP_DIR SECONDS
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Offscreen.hpp"
#include "gui/MainWindow.hpp"
#include "gui/Program.hpp"
#include "gui/RunEvents.hpp"
#include "link/Channel.hpp"

namespace {

using namespace px800;

// The resident set in KiB, from /proc/self/statm.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: standalone_window APP_DIR SECONDS\n");
    return 2;
  }
  const std::string appDir = argv[1];
  const double seconds = std::atof(argv[2]);
  bench::QuietOffscreen();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("px800-bench"));

  gui::Program program(appDir);
  app::Host& host = program.Host();
  host.Firmware().BoxWhenMissing = false;
  gui::MainWindow window(host, [&program](int n) { return program.Devices().PortOf(n); });
  window.SetStartUp(appDir, {});
  window.resize(1280, 860);
  window.show();
  const int units = host.DeviceCount ? host.DeviceCount() : 10;
  if (!gui::RunEventsUntil([&] { return host.LinkedCount() >= units; }, 20000)) {
    std::fprintf(stderr, "only %d of %d units answered the search\n", host.LinkedCount(), units);
  }
  host.StartOfflineProgrm1Click();

  QElapsedTimer clock;
  clock.start();
  qint64 lastProbe = 0;
  qint64 worstStall = 0;
  qint64 worstAt = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  // How many probes came more than 16, 30 and 50 ms late.
  const int thresholds[] = {16, 30, 50};
  int over[] = {0, 0, 0};
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 late = now - lastProbe - 10'000'000;
    if (late > worstStall) {
      worstStall = late;
      worstAt = now;
    }
    for (int i = 0; i < 3; ++i) over[i] += late > thresholds[i] * 1'000'000LL;
    lastProbe = now;
  });
  long peak = 0, atTwoMinutes = 0, last = 0;
  std::vector<long> samples;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    last = ResidentKiB();
    peak = std::max(peak, last);
    samples.push_back(last);
    if (atTwoMinutes == 0 && clock.elapsed() >= 120'000) atTwoMinutes = last;
  });
  probe.start(10);
  sampler.start(1000);
  QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QApplication::quit);
  QApplication::exec();
  probe.stop();
  sampler.stop();

  nlohmann::json channels = nlohmann::json::array();
  std::uint64_t ok = 0, ng = 0;
  for (int n = 1; n <= units; ++n) {
    const link::Channel& ch = host.Channels().At(n);
    ok += ch.OkCount;
    ng += ch.NgCount;
    channels.push_back({{"channel", n}, {"ok", ch.OkCount}, {"ng", ch.NgCount}});
  }
  const auto* pane = window.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
  const nlohmann::json report{
      {"seconds", static_cast<double>(clock.elapsed()) / 1000},
      {"rss_peak_kib", peak},
      {"rss_at_120s_kib", atTwoMinutes},
      {"rss_end_kib", last},
      {"longest_stall_ms", static_cast<double>(worstStall) / 1e6},
      {"longest_stall_at_s", static_cast<double>(worstAt) / 1e9},
      {"stalls_over_ms", {{"16", over[0]}, {"30", over[1]}, {"50", over[2]}}},
      {"ok", ok},
      {"ng", ng},
      {"channels", channels},
      {"pane_lines", host.View().memo.Size()},
      {"pane_lines_let_go", host.View().memo.DroppedCount()},
      {"pane_blocks", pane != nullptr ? pane->blockCount() : -1},
  };
  window.close();  // writes the log, as the window does when it closes
  std::printf("%s\n", report.dump(2).c_str());
  return 0;
}

/*
 * Runs the offline-start and watch commands, which restart units into their stand-alone work or
 * listen to units already working and count their chips. Each run checks the app folder and builds
 * a UnitSession from it, the sysfs root and the JSON flag. Start then shows the form and sets up
 * the record file. The run either sends the restarts or opens the listed ports, reports per
 * channel, closes the form and returns an exit status. The two Verb classes copy the global app
 * folder and JSON flag into their StandAloneOptions before calling RunOfflineStart or RunWatch.
 */
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Report.hpp"
#include "cli/StopSignals.hpp"
#include "cli/UnitCommands.hpp"
#include "cli/UnitSession.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"

namespace px800::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The window's start-up, with the production record as the options say.
void Start(UnitSession& session, const StandAloneOptions& options) {
  session.Host().Firmware().BoxWhenMissing = false;  // no unit is upgraded here
  session.FormShow();
  session.SetRecord(options.RecordFile, options.NoRecord);
}

}  // namespace

// Sends the restart through the host, waits up to 2 s for it to leave, and reports one line per
// listed channel. It returns kExitUsage for an unusable app folder and kExitNoUnit when no listed
// port is open. It returns kExitFailed when the send timed out or some ports were closed, and
// kExitOk otherwise.
int RunOfflineStart(const StandAloneOptions& options, std::ostream& out, std::ostream& err) {
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  UnitSession session({*appDir, options.SysfsRoot, options.Json}, out, err);
  Start(session, options);
  session.Host().StartOfflineProgrm1Click();
  // The restarts leave before the ports close.
  const bool sent = session.Devices().WaitSent(std::chrono::seconds(2));
  RunReport report{"offline-start"};
  report.Note = session.Devices().PortListNote();
  for (const int n : session.Listed()) {
    ChannelReport r{n, session.Devices().PortOf(n)};
    if (session.Devices().Port(n).IsOpen()) {
      // One sent flag covers all open ports, so they all report Ok or all report Failed.
      r.Result = sent ? ChannelResult::Ok : ChannelResult::Failed;
      r.Message =
          sent ? "restarted into its stand-alone work" : "the restart could not be sent within 2 s";
    } else {
      // A port that cannot be opened has no unit to restart, as the other commands say.
      r.Result = ChannelResult::NotConnected;
      r.Message = session.Live().SearchLine(n);
    }
    report.Channels.push_back(std::move(r));
  }
  session.Live().Finish();
  PrintReport(report, options.Json, out);
  session.FormClose();
  const auto notConnected = static_cast<std::size_t>(std::count_if(
      report.Channels.begin(), report.Channels.end(),
      [](const ChannelReport& r) { return r.Result == ChannelResult::NotConnected; }));
  // With no listed channels, or all of them closed, notConnected equals Channels.size(). In the
  // empty case that is 0 == 0, so the result is kExitNoUnit.
  if (notConnected == report.Channels.size()) return kExitNoUnit;
  // Example: three channels, one closed and two sent, give notConnected 1 and so kExitFailed even
  // though no send failed.
  return report.Failed() > 0 || notConnected > 0 ? kExitFailed : kExitOk;
}

// Listens to the units, restarted first with --restart, and stops on a stop signal, on the
// --until-count chip total or at the --seconds deadline. It then prints each open channel's OK and
// NG counts. It returns kExitNoUnit when no port opened, kExitFailed when any chip was NG or the
// count was not reached, and kExitOk otherwise.
int RunWatch(const StandAloneOptions& options, std::ostream& out, std::ostream& err) {
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  UnitSession session({*appDir, options.SysfsRoot, options.Json}, out, err);
  Start(session, options);
  app::Host& host = session.Host();
  // Listening only: no search, which would take the units out of their work. With --restart
  // the ports that restart the units stay open to listen.
  host.SearchPending = false;
  if (options.Restart) {
    host.StartOfflineProgrm1Click();
  } else {
    session.Devices().OpenListedPorts(false);
  }
  // Only channels whose port opened are counted, shown and reported; closed ones are left out of
  // all three.
  std::vector<int> open;
  for (const int n : session.Listed()) {
    if (session.Devices().Port(n).IsOpen()) open.push_back(n);
  }
  if (open.empty()) {
    err << "No port of a unit could be opened: nothing to watch.\n";
    session.FormClose();
    return kExitNoUnit;
  }
  session.Live().ShowCounts(open);

  // The stop handling lives only around the loop: stop.reset() below puts the earlier signal
  // handling back, so Ctrl-C outside the loop acts as usual.
  std::optional<StopSignals> stop(std::in_place);
  const auto chips = [&] {
    std::uint64_t total = 0;
    for (const int n : open) total += host.Channels().At(n).OkCount + host.Channels().At(n).NgCount;
    return total;
  };
  const Clock::time_point started = Clock::now();
  // Example: --seconds 2.5 gives a deadline 2500 ms after the start. With 0 the deadline is
  // time_point::max, so only a signal or the count ends the loop.
  const Clock::time_point deadline =
      options.Seconds > 0
          ? started + std::chrono::milliseconds(static_cast<long long>(options.Seconds * 1000))
          : Clock::time_point::max();
  session.Loop().AddTimer(std::chrono::milliseconds(50), [] {});  // looks at the signal flag
  session.Loop().RunUntil(
      [&] {
        // UntilCount 0 disables the count test. Otherwise the OK plus NG total of the open
        // channels, summed in 64 bits by chips, is compared with it.
        return StopSignals::Requested() ||
               (options.UntilCount > 0 && chips() >= options.UntilCount);
      },
      deadline);
  // Read while the StopSignals still lives, before stop.reset() restores the earlier handlers.
  const bool interrupted = StopSignals::Requested();
  stop.reset();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  session.Live().Finish();

  std::uint32_t ok = 0, ng = 0;
  nlohmann::json channels = nlohmann::json::array();
  for (const int n : open) {
    const link::Channel& ch = host.Channels().At(n);
    ok += ch.OkCount;
    ng += ch.NgCount;
    channels.push_back({{"channel", n},
                        {"port", session.Devices().PortOf(n)},
                        {"ok", ch.OkCount},
                        {"ng", ch.NgCount}});
  }
  // With no --until-count the count counts as reached. Example: --until-count 100 ended by the
  // deadline at 80 chips gives countReached false, stopped "time" and kExitFailed.
  const bool countReached = options.UntilCount == 0 || ok + ng >= options.UntilCount;
  // An interrupt wins over the other reasons, and a reached count wins over time even when the
  // deadline also passed.
  const std::string stopped =
      interrupted ? "interrupted" : (options.UntilCount > 0 && countReached ? "count" : "time");
  if (options.Json) {
    out << nlohmann::json{{"command", "watch"},   {"seconds", seconds}, {"stopped", stopped},
                          {"channels", channels}, {"ok", ok},           {"ng", ng}}
               .dump(2)
        << '\n';
  } else {
    // The text table reads channel, port, ok and ng back from the JSON array built above, so both
    // output forms show the same numbers.
    out << fmt::format("\n{:>7}  {:<28} {:>6} {:>6}\n", "channel", "port", "ok", "ng");
    for (const auto& c : channels) {
      out << fmt::format("{:>7}  {:<28} {:>6} {:>6}\n", c["channel"].get<int>(),
                         c["port"].get<std::string>(), c["ok"].get<std::uint32_t>(),
                         c["ng"].get<std::uint32_t>());
    }
    out << fmt::format("{} chips in {:.1f} s: {} ok, {} failed\n", ok + ng, seconds, ok, ng);
  }
  out.flush();
  session.FormClose();
  return ng > 0 || !countReached ? kExitFailed : kExitOk;
}

namespace {

// Declares no options: only the global app folder and JSON flag reach RunOfflineStart, and the
// rest of StandAloneOptions keeps its defaults.
class OfflineStartVerb final : public Verb {
 public:
  OfflineStartVerb()
      : Verb("offline-start",
             "Restart every listed unit into its stand-alone work with the job it holds") {}

  void Declare(CLI::App&) override {}

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    return RunOfflineStart(options_, out, err);
  }

 private:
  StandAloneOptions options_;
};

// Declare binds --seconds, --until-count, the record options and --restart straight into options_.
// Run then adds the global app folder and JSON flag before calling RunWatch.
class WatchVerb final : public Verb {
 public:
  WatchVerb()
      : Verb("watch",
             "Show the progress of units working by themselves and count their good and failed "
             "chips (exit 1 when a chip failed or --until-count was not reached)") {}

  void Declare(CLI::App& sub) override {
    sub.add_option("--seconds", options_.Seconds,
                   "Stop after this many seconds (default: at Ctrl-C)");
    sub.add_option("--until-count", options_.UntilCount, "Stop once this many chips have finished");
    AddRecordOptions(sub, options_.RecordFile, options_.NoRecord);
    sub.add_flag("--restart", options_.Restart,
                 "Restart the units into their stand-alone work first, as offline-start does, "
                 "and listen from then on: no chip is made between the two unseen");
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    return RunWatch(options_, out, err);
  }

 private:
  StandAloneOptions options_;
};

}  // namespace

std::unique_ptr<Verb> MakeOfflineStartVerb() {
  return std::make_unique<OfflineStartVerb>();
}

std::unique_ptr<Verb> MakeWatchVerb() {
  return std::make_unique<WatchVerb>();
}

}  // namespace px800::cli

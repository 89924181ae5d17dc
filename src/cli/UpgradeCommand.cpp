/*
 * Runs the upgrade verb. It finds the app folder, builds a quiet or live UnitSession and points it
 * at the firmware file. It stops early when that firmware cannot be loaded. Otherwise it lets the
 * timed search upgrade and re-search the units, and with --force it starts one more round. It then
 * builds a report with one entry per listed channel from the upgrade state and the link, closes
 * the ports, prints the report, and maps the results to an exit status. UpgradeVerb only declares
 * the options and copies the global ones in before calling RunUpgrade.
 */
#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Report.hpp"
#include "cli/UnitCommands.hpp"
#include "cli/UnitSession.hpp"
#include "cli/Verb.hpp"

namespace px800::cli {
namespace {

using Clock = std::chrono::steady_clock;
using State = link::FirmwareUpgrade::State;

// Truncates to whole milliseconds: 2.5 gives 2500 ms, and 0.0004 gives 0.
std::chrono::milliseconds Seconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

ChannelReport ReportOf(UnitSession& session, int n) {
  app::Host& host = session.Host();
  const link::Channel& ch = host.Channels().At(n);
  ChannelReport r{n, session.Devices().PortOf(n), ch.Ident};
  // A unit that is linked but still busy does not count as having answered.
  const bool answered = ch.LinkConnected && !ch.ChannelBusy;
  const std::string& line = session.Live().SearchLine(n);
  // The upgrade state chooses the case and answered refines it. For example, a Done unit that did
  // not answer after its restart is Failed, not Ok.
  switch (host.Upgrade().StateOf(n)) {
    case State::Done:
      r.Result = answered ? ChannelResult::Ok : ChannelResult::Failed;
      r.Message = answered ? "upgraded: " + ch.Ident
                           : "upgraded, but it did not answer the search after the upgrade";
      break;
    case State::Failed:
      r.Result = ChannelResult::Failed;
      r.Code = host.LastOutcome(n).ResultByte();
      r.Message = "the upgrade failed: " + host.LastOutcome(n).Text;
      break;
    case State::Running:
      r.Result = ChannelResult::StillBusy;
      r.Message = "the upgrade did not end within --timeout";
      break;
    case State::None:
      r.Result = answered ? ChannelResult::Ok : ChannelResult::NotConnected;
      // A unit that never upgraded and never answered reports what the live output last showed for
      // its search, if anything.
      r.Message = answered ? "up to date: " + ch.Ident : (line.empty() ? "no answer" : line);
      break;
  }
  if (!answered) r.Ident.clear();  // what it said before, if anything, is not what it runs
  return r;
}

}  // namespace

int RunUpgrade(const UpgradeOptions& options, std::ostream& out, std::ostream& err) {
  // An unusable folder ends the run with the usage status before any port is opened.
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  // The deadline is taken before the session is built, so start-up counts against --timeout as
  // well.
  const Clock::time_point deadline = Clock::now() + Seconds(options.TimeoutSeconds);
  // Only AppDir, SysfsRoot and Quiet are given. With --json the run is quiet, and the remaining
  // options keep their defaults.
  UnitSession session({*appDir, options.SysfsRoot, options.Json}, out, err);
  app::Host& host = session.Host();
  app::FirmwareActions& firmware = host.Firmware();
  if (!options.Firmware.empty()) firmware.SetFile(options.Firmware);
  // Both are set before FormShow, because whether the firmware loaded is checked right after it.
  firmware.BoxWhenMissing = false;
  session.FormShow();
  if (!host.Upgrade().FirmwareLoaded()) {
    std::error_code ec;
    // This tells a missing file from one that is there but unusable, and gives the loader's
    // Problem text for the latter. An error while checking for the file counts as missing.
    err << (std::filesystem::exists(firmware.File(), ec)
                ? fmt::format("{}: {}: no unit was upgraded.\n", firmware.File().string(),
                              host.Upgrade().Loaded().Problem)
                : fmt::format("There is no firmware file {}: no unit was upgraded.\n",
                              firmware.File().string()));
    // The shut-down still runs on this early exit.
    session.FormClose();
    return kExitUsage;
  }
  // The search upgrades every unit that runs an older version, or its loader, and searches
  // again when they are done.
  session.StartTimers();
  const auto searchTimeout = Seconds(options.SearchTimeoutSeconds);
  session.WaitForSearch(searchTimeout, deadline);
  // A second round only when some unit is linked. It gets a fresh searchTimeout but shares the
  // same overall deadline.
  if (options.Force && host.LinkedCount() > 0) {
    host.DoFirmwareUpgrade1Click();
    session.WaitForSearch(searchTimeout, deadline);
  }
  // The 50-ms timer is stopped before the report reads the channels, so no later search changes
  // them in between.
  session.StopSearchTimer();
  session.Live().Finish();

  RunReport report{"upgrade"};
  const wire::Firmware& loaded = host.Upgrade().Loaded();
  report.Extra["firmware"] = firmware.File().string();
  // MinVersion holds up to 8 characters with no terminator required. strnlen stops at the first
  // NUL or at 8.
  report.Extra["min_version"] =
      std::string(loaded.MinVersion.data(), ::strnlen(loaded.MinVersion.data(), 8));
  report.Extra["blocks"] = loaded.Blocks();
  report.Note = session.Devices().PortListNote();
  // any becomes true as soon as one listed channel is anything but NotConnected; a failed unit
  // counts.
  bool any = false;
  for (const int n : session.Listed()) {
    report.Channels.push_back(ReportOf(session, n));
    any = any || report.Channels.back().Result != ChannelResult::NotConnected;
  }
  session.ClosePorts();
  PrintReport(report, options.Json, out);
  session.FormClose();
  // The order of the checks matters. With every channel NotConnected, the result is the no-unit
  // status even with --allow-missing. With two Ok and one Failed, it is a failure.
  if (!any) return kExitNoUnit;
  if (report.Failed() > 0) return kExitFailed;
  if (report.NotConnected() > 0 && !options.AllowMissing) return kExitFailed;
  return kExitOk;
}

namespace {

class UpgradeVerb final : public Verb {
 public:
  UpgradeVerb()
      : Verb("upgrade",
             "Upgrade the firmware of every unit that runs an older version than the firmware "
             "file's (or its loader), then search again and print what each unit runs") {}

  void Declare(CLI::App& sub) override {
    sub.add_option("--firmware", options_.Firmware,
                   "Firmware file (default: PX800LTR.FWR in the app folder)");
    sub.add_flag("--force", options_.Force, "Upgrade every unit that answers");
    sub.add_option("--search-timeout", options_.SearchTimeoutSeconds,
                   "Seconds to wait for the units to answer a search (3)");
    sub.add_flag("--allow-missing", options_.AllowMissing,
                 "A listed unit that never answers does not fail the run");
  }

  // The global options overwrite these fields on each run, whatever Declare left in them.
  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    options_.TimeoutSeconds = global.TimeoutSeconds;
    return RunUpgrade(options_, out, err);
  }

 private:
  UpgradeOptions options_;
};

}  // namespace

std::unique_ptr<Verb> MakeUpgradeVerb() {
  return std::make_unique<UpgradeVerb>();
}

}  // namespace px800::cli

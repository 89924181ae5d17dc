/*
 * Runs a project download the way the window would when started with a project file and an
 * optional second parameter, without showing a window, and reports each channel.
 * RunCommandLineProject checks the project or its expected fingerprint first. It then drives a
 * UnitSession's loop until the window would close, every started download has ended, or the
 * timeout passes. After the loop, ReportOf turns each listed channel's state into a row. The exit
 * status is then chosen from the project problem, the linked units, the OFF outcome and the failed
 * channels, in that order.
 */
#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "app/ProjectFingerprint.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Report.hpp"
#include "cli/UnitCommands.hpp"
#include "cli/UnitSession.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"
#include "view/Language.hpp"

namespace px800::cli {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = app::Unattended::Outcome;

// Three cases: a channel that never started is failed if its link is up and not connected
// otherwise; a started channel that is still busy timed out; otherwise its last outcome decides,
// with the result byte as the code.
ChannelReport ReportOf(UnitSession& session, int n) {
  const link::Channel& ch = session.Host().Channels().At(n);
  const app::Unattended& run = session.Host().Unattended();
  ChannelReport r{n, session.Devices().PortOf(n), ch.Ident};
  const auto& started = run.Started();
  const std::string& line = session.Live().SearchLine(n);
  if (std::find(started.begin(), started.end(), n) == started.end()) {
    r.Result = ch.LinkConnected ? ChannelResult::Failed : ChannelResult::NotConnected;
    // The search line, when there is one, says why the unit did not answer.
    r.Message = ch.LinkConnected ? "nothing was downloaded" : (line.empty() ? "no answer" : line);
    return r;
  }
  if (ch.ChannelBusy) {
    r.Result = ChannelResult::StillBusy;
    r.Message = line.empty() ? "no result within --timeout" : line;
    return r;
  }
  const link::Outcome& outcome = session.Host().LastOutcome(n);
  r.Result = outcome.Ok() ? ChannelResult::Ok : ChannelResult::Failed;
  r.Code = outcome.ResultByte();
  r.Message = outcome.Text;
  return r;
}

}  // namespace

int RunCommandLineProject(const RunProjectOptions& options, std::ostream& out, std::ostream& err) {
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  // The project is read before any port is opened, so that a file that cannot be used, or
  // another job than expected, stops the run before a unit hears a frame.
  std::string why;
  if (!options.ExpectFingerprint.empty()) {
    if (!app::ProjectHasFingerprint(options.Project, options.ExpectFingerprint, why)) {
      err << why << ": nothing was sent to the units.\n";
      return kExitUsage;
    }
  } else if (!app::ProjectFingerprint(options.Project, why)) {
    err << fmt::format("{}: {}: nothing was sent to the units.\n", options.Project, why);
    return kExitUsage;
  }
  // Fractional seconds are kept, so a timeout of 2.5 gives a deadline 2500 ms from now. The
  // deadline is measured on the steady clock, so changes to wall time do not move it.
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::milliseconds(static_cast<long long>(options.TimeoutSeconds * 1000));
  UnitSession session({*appDir, options.SysfsRoot, options.Json}, out, err);
  app::Host& host = session.Host();
  app::Unattended& run = host.Unattended();
  // Seconds to milliseconds, truncated: 0.0015 s gives 1 ms.
  run.AnswerWaitMillis = static_cast<std::int64_t>(options.AnswerWaitSeconds * 1000);
  bool closed = false;
  // Instead of closing a window, the run only sets this flag, which the loop's predicate reads.
  run.CloseWindow = [&closed] { closed = true; };
  // The window's command line: the project file as typed, then the second parameter.
  std::vector<std::string> args{options.Project};
  // args holds the project alone, or the project then the second parameter only when one was
  // given.
  if (!options.Off.empty()) args.push_back(options.Off);
  session.FormShow(args);
  session.SetRecord(options.RecordFile, options.NoRecord);
  session.StartTimers();
  // With "OFF" the run ends when the window would close; without it, once every download has
  // ended and the units have been restarted into their stand-alone work.
  session.Loop().RunUntil(
      [&] {
        if (closed) return true;
        // With OFF, or before the run has begun, only closing the window or reaching the deadline
        // ends the loop.
        if (run.ExitAfterDownload() || !run.Begun()) return false;
        // Without OFF, the loop stops once no channel was started or all started downloads have
        // ended.
        return run.Started().empty() || run.DownloadsEnded();
      },
      deadline);
  session.Live().Finish();

  RunReport report{"run-project"};
  report.Note = session.Devices().PortListNote();
  report.Extra["project"] = options.Project;
  const auto resultFile = std::filesystem::path(*appDir) / "ResDW.Txt";
  // The result file is named only with OFF, and only after a successful run that left a regular
  // file; otherwise it reads "none".
  if (run.ExitAfterDownload()) {
    // Something else by that name (a folder, say) is not a result file.
    std::error_code ec;
    report.Extra["result_file"] =
        run.Result() == Outcome::Succeeded && std::filesystem::is_regular_file(resultFile, ec)
            ? resultFile.string()
            : std::string("none");
  }
  // Rows are built before ClosePorts, from the state the loop left.
  for (const int n : session.Listed()) report.Channels.push_back(ReportOf(session, n));
  session.ClosePorts();
  PrintReport(report, options.Json, out);
  if (!run.ProjectProblem().empty()) err << run.ProjectProblem() << '\n';
  // The pane's lines are not printed with --json: why the run failed is said here.
  if (options.Json && !run.FailureLine().empty()) err << view::Shown(run.FailureLine()) << '\n';
  session.FormClose();

  // A project problem is a usage error even if units ran. No linked unit and nothing started means
  // no unit. With OFF, the overall result decides. Otherwise any unfinished download or failed
  // channel fails the run.
  if (!run.ProjectProblem().empty()) return kExitUsage;
  if (host.LinkedCount() == 0 && run.Started().empty()) return kExitNoUnit;
  if (run.ExitAfterDownload()) return run.Result() == Outcome::Succeeded ? kExitOk : kExitFailed;
  if (!run.DownloadsEnded() || !run.FailedChannels().empty()) return kExitFailed;
  return kExitOk;
}

namespace {

class RunProjectVerb final : public Verb {
 public:
  RunProjectVerb()
      : Verb("run-project",
             "As the window started with FILE [OFF]: search, download FILE to every unit once "
             "all have answered, restart them into their stand-alone work; with OFF, write "
             "ResDW.Txt and end instead (exit 1, and no ResDW.Txt, when a unit failed or never "
             "answered)") {}

  // FILE is required and OFF is optional; the record and fingerprint options land in the same
  // RunProjectOptions.
  void Declare(CLI::App& sub) override {
    sub.add_option("FILE", options_.Project, kProjectFileHelp)->required();
    sub.add_option("OFF", options_.Off, "OFF: end after the download");
    sub.add_option("--answer-wait", options_.AnswerWaitSeconds,
                   "Seconds to wait for every unit to answer before saying which have not (30); "
                   "with OFF the run then fails");
    AddRecordOptions(sub, options_.RecordFile, options_.NoRecord);
    sub.add_option("--expect-fingerprint", options_.ExpectFingerprint,
                   "HEX: start nothing (exit 2) unless FILE's job has this fingerprint");
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // The global options are copied in just before running, because Declare bound only the verb's
    // own options.
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    options_.TimeoutSeconds = global.TimeoutSeconds;
    return RunCommandLineProject(options_, out, err);
  }

 private:
  RunProjectOptions options_;
};

}  // namespace

std::unique_ptr<Verb> MakeRunProjectVerb() {
  return std::make_unique<RunProjectVerb>();
}

}  // namespace px800::cli

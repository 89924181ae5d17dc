/*
 * Runs record push, which sends the station's record files to the line's database through
 * central::RecordPush. It pushes either once or, with --follow, repeatedly through
 * central::PushFollow until a stop signal arrives. Declare adds the subcommand and its options to
 * the record verb, and Chosen tells the verb whether it was picked. Run resolves the URL and app
 * folder, pushes, and prints the counts with Report.
 */
#include "cli/RecordPushCommand.hpp"

#include <CLI/CLI.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "central/PushFollow.hpp"
#include "central/RecordPush.hpp"
#include "cli/DatabaseOption.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/StopSignals.hpp"

namespace px800::cli {
namespace {

// Older lines are warned about on err. The text line folds them into "passed over", while the JSON
// output keeps passed_over and older apart.
void Report(const central::PushCounts& counts, const std::string& database, bool json,
            std::ostream& out, std::ostream& err) {
  if (counts.Older > 0) {
    err << fmt::format(
        "warning: {} {} of an older program carry no station ID or sequence number: passed "
        "over\n",
        counts.Older, counts.Older == 1 ? "line" : "lines");
  }
  if (json) {
    out << nlohmann::json{{"command", "record push"},         {"database", database},
                          {"pushed", counts.Pushed},          {"already", counts.Already},
                          {"passed_over", counts.PassedOver}, {"older", counts.Older}}
               .dump(2)
        << '\n';
    return;
  }
  out << fmt::format("{} lines pushed to {}, {} already there, {} passed over\n", counts.Pushed,
                     database, counts.Already, counts.PassedOver + counts.Older);
}

}  // namespace

void RecordPushCommand::Declare(CLI::App& record) {
  command_ = record.add_subcommand(
      "push",
      "Sends the record's lines to the line's database, each line once; keeps its place in "
      "records/push-cursor.json");
  AddDatabaseOption(*command_, url_);
  command_->add_flag("--follow", follow_,
                     "Keep pushing lines as they are written until Ctrl-C or SIGTERM; wait for a "
                     "database that is away");
}

// Returns false before Declare has run, while command_ is still null.
bool RecordPushCommand::Chosen() const {
  return command_ != nullptr && command_->parsed();
}

int RecordPushCommand::Run(const GlobalOptions& global, std::ostream& out, std::ostream& err) {
  const auto url = DatabaseUrl(url_, global.AppDir, err);
  if (!url) return kExitUsage;
  const auto appDir = UsableAppDir(global.AppDir, err);
  if (!appDir) return kExitUsage;
  const std::string database = central::DatabaseName(*url);
  // Push warnings are flushed at once so they appear while a long --follow run is still going.
  central::RecordPush push(central::RecordsFolder(*appDir), central::PushCursorFile(*appDir),
                           [&err](std::string_view warning) {
                             err << "warning: " << warning << '\n' << std::flush;
                           });

  if (follow_) {
    // Ctrl-C and SIGTERM end --follow between two looks at the files, not in the middle of a
    // batch.
    const StopSignals signals;
    central::PushFollow follow(*url, push, [&err](std::string_view line) {
      err << "px800-cli: " << line << '\n' << std::flush;
    });
    const central::PushCounts counts = follow.Run([] { return StopSignals::Requested(); });
    Report(counts, database, global.Json, out, err);
    // A --follow run ends only on a stop request, so it reports what was pushed and exits OK.
    return kExitOk;
  }

  central::PgConnection db;
  std::string error;
  if (!central::OpenForPush(db, *url, error)) {
    err << "px800-cli: " << error << '\n';
    return kExitFailed;
  }
  central::PushCounts counts;
  const bool pushed = push.PushOnce(db, counts, error);
  // A push that stopped part way still reports the counts it reached before returning kExitFailed.
  if (!pushed) {
    err << fmt::format("px800-cli: the push to {} stopped: {}\n", database, error);
  }
  Report(counts, database, global.Json, out, err);
  return pushed ? kExitOk : kExitFailed;
}

}  // namespace px800::cli

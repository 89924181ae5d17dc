// px800-cli db init: makes or brings up to date the schema of the line's shared database.
#include <CLI/CLI.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "central/Pg.hpp"
#include "central/Schema.hpp"
#include "cli/DatabaseOption.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/Verb.hpp"

namespace px800::cli {
namespace {

// The URL is resolved first, and a missing one is a usage error. A connection failure, or a schema
// that is failed or too new, makes the run fail.
int RunDbInit(const std::string& option, const GlobalOptions& global, std::ostream& out,
              std::ostream& err) {
  const auto url = DatabaseUrl(option, global.AppDir, err);
  if (!url) return kExitUsage;
  central::PgConnection db;
  std::string error;
  if (!db.Open(*url, error)) {
    err << "px800-cli: " << error << '\n';
    return kExitFailed;
  }
  const std::string name = central::DatabaseName(*url);
  const central::SchemaOutcome outcome = central::InitSchema(db);
  using Kind = central::SchemaOutcome::Kind;
  if (outcome.Result == Kind::Failed || outcome.Result == Kind::TooNew) {
    // If some migrations were applied before the failure, they are listed first, so the state the
    // database was left in is visible.
    if (!outcome.Applied.empty()) {
      err << fmt::format("px800-cli: applied {} to {}, then:\n", fmt::join(outcome.Applied, ", "),
                         name);
    }
    err << fmt::format("px800-cli: {}: {}\n", name, outcome.Error);
    return kExitFailed;
  }
  // The JSON reports the version and the list of applied migrations, whether or not anything was
  // applied.
  if (global.Json) {
    out << nlohmann::json{{"command", "db init"},
                          {"database", name},
                          {"version", outcome.Version},
                          {"applied", outcome.Applied}}
               .dump(2)
        << '\n';
  } else if (outcome.Result == Kind::Current) {
    out << fmt::format("The schema of {} is current (version {}).\n", name, outcome.Version);
  } else {
    out << fmt::format("Applied {} to {}: the schema is at version {}.\n",
                       fmt::join(outcome.Applied, ", "), name, outcome.Version);
  }
  return kExitOk;
}

class DbVerb final : public Verb {
 public:
  DbVerb() : Verb("db", "The line's shared PostgreSQL database (needs init)") {}

  void Declare(CLI::App& sub) override {
    // "db" does nothing on its own, so exactly one subcommand, init, must be named.
    sub.require_subcommand(1);
    CLI::App* init = sub.add_subcommand(
        "init", "Makes the schema, or brings it up to date; changes nothing when it is current");
    AddDatabaseOption(*init, url_);
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // "init" is the only subcommand, so Run always performs init with the URL that init's --db
    // filled.
    return RunDbInit(url_, global, out, err);
  }

 private:
  std::string url_;
};

}  // namespace

std::unique_ptr<Verb> MakeDbVerb() {
  return std::make_unique<DbVerb>();
}

}  // namespace px800::cli

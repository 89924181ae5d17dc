/*
 * Works out which database a command uses, and declares the --db option on a command.
 */
#include "cli/DatabaseOption.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>

#include "app/Station.hpp"
#include "data/AppFolder.hpp"

namespace px800::cli {

void AddDatabaseOption(CLI::App& command, std::string& url) {
  command.add_option("--db", url,
                     "The line's PostgreSQL database, as postgresql://USER@HOST/NAME or "
                     "host=... dbname=... (default: $PX800_DB, else the station's central store)");
}

std::optional<std::string> DatabaseUrl(const std::string& option, const std::string& appDir,
                                       std::ostream& err) {
  // The sources are tried in order: a non-empty --db wins, then a non-empty $PX800_DB.
  if (!option.empty()) return option;
  const char* environment = std::getenv("PX800_DB");
  if (environment != nullptr && *environment != '\0') return std::string(environment);
  // The station's own central store; a damaged station file names none.
  std::string ignored;
  // Errors from reading the station file are ignored. A damaged file leaves CentralDb empty and
  // falls through to the usage message.
  const app::StationSettings station = app::ReadStation(data::ResolveAppDir(appDir), ignored);
  if (!station.CentralDb.empty()) return station.CentralDb;
  err << "px800-cli: which database? Give --db URL, set PX800_DB, or set the station's with "
         "px800-cli station set --central-db URL; e.g. postgresql://station@dbhost/px800\n";
  return std::nullopt;
}

}  // namespace px800::cli

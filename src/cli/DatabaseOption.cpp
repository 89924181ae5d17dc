#include "cli/DatabaseOption.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace px800::cli {

void AddDatabaseOption(CLI::App& command, std::string& url) {
  command.add_option("--db", url,
                     "The line's PostgreSQL database, as postgresql://USER@HOST/NAME or "
                     "host=... dbname=... (default: $PX800_DB)");
}

std::optional<std::string> DatabaseUrl(const std::string& option, std::ostream& err) {
  if (!option.empty()) return option;
  const char* environment = std::getenv("PX800_DB");
  if (environment != nullptr && *environment != '\0') return std::string(environment);
  err << "px800-cli: which database? Give --db URL or set PX800_DB, e.g. "
         "postgresql://station@dbhost/px800\n";
  return std::nullopt;
}

}  // namespace px800::cli

#pragma once
// The shared database a command works on: --db URL, else $PX800_DB, else the station's.
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace px800::cli {

void AddDatabaseOption(CLI::App& command, std::string& url);

// The URL to use: --db, else $PX800_DB, else the central store of the station in appDir;
// nothing, with a usage message on err, when none names one.
std::optional<std::string> DatabaseUrl(const std::string& option, const std::string& appDir,
                                       std::ostream& err);

}  // namespace px800::cli

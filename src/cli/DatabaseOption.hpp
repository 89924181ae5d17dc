#pragma once
// The shared database a command works on: --db URL, else $PX800_DB.
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace px800::cli {

void AddDatabaseOption(CLI::App& command, std::string& url);

// The URL to use; nothing, with a usage message on err, when neither names one.
std::optional<std::string> DatabaseUrl(const std::string& option, std::ostream& err);

}  // namespace px800::cli

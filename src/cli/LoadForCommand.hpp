#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/Host.hpp"

namespace px800::cli {

// Loads the object file of a command as the window's Open does and tells a script what it
// must know: a file that cannot be used, a load stopped at a bad line, data that misses the
// chip (a warning, or with strict the end). Returns the exit status that ends the command,
// or nothing when it goes on; nothingDone says what the end spared ("nothing was sent to
// the units").
std::optional<int> LoadForCommand(app::Host& host, const std::string& path, bool strict,
                                  std::string_view nothingDone, std::ostream& err);

// The same for an option-byte file: one that cannot be used, or a read stopped at a bad line,
// ends the command.
std::optional<int> LoadOptionBytesForCommand(app::Host& host, const std::string& path, bool show,
                                             std::string_view nothingDone, std::ostream& err);

}  // namespace px800::cli

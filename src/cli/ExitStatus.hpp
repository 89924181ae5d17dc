#pragma once

#include <string_view>

#include "app/ActionResult.hpp"

namespace px800::cli {

// One exit status scheme for every command.
inline constexpr int kExitOk = 0;
// A unit failed, timed out, or was listed but never answered the search (unless
// --allow-missing); a read's file could not be written.
inline constexpr int kExitFailed = 1;
// The command line, or a file it names, cannot be used: nothing was sent to the units.
inline constexpr int kExitUsage = 2;
// No unit answered the search, there is no port to search, or the channel of a service read
// has no unit.
inline constexpr int kExitNoUnit = 3;

// How a command ends on the result of a Host action.
inline int ExitStatusOf(const app::ActionResult& result) {
  switch (result.Exit()) {
    case app::ActionResult::ExitClass::Ok:
      return kExitOk;
    case app::ActionResult::ExitClass::Refused:
      return kExitUsage;
    case app::ActionResult::ExitClass::Failed:
      break;
  }
  return kExitFailed;
}

inline constexpr std::string_view kExitStatusHelp =
    "Exit status:\n"
    "  0  every unit ended well (convert: the file was written)\n"
    "  1  a unit failed or timed out, a listed unit never answered the search (unless\n"
    "     --allow-missing), or read-memory could not write its file\n"
    "  2  usage error, or a file that cannot be read, written or used (a bad line, no data\n"
    "     for the chip, skipped data with --strict): nothing was sent to the units\n"
    "  3  no unit answered, no port to search, or no unit on the service read's channel";

}  // namespace px800::cli

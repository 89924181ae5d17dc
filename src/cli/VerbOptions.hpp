#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace px800::cli {

// Options that more than one verb takes, with one help text each.

// An address or a size, in decimal or with 0x, from 0 to 0xFFFFFFFF; anything else throws
// CLI::ValidationError naming what (the option or argument it came from).
std::uint32_t ParseNumber(const std::string& text, const char* what);

inline constexpr const char* kChipHelp = "The chip: CMT4531KCQ6 or CMT4531EQRx";
inline constexpr const char* kFormatHelp = "Output format: bin, hex or srec";
inline constexpr const char* kProjectFileHelp = "The project file (.pvn)";

// --record FILE and --no-record: where the production record goes, or that there is none.
void AddRecordOptions(CLI::App& sub, std::string& file, bool& none);
// --offset, --keep-going and --strict: how a job's object file is loaded. offset is read with
// ParseNumber once the line is parsed.
void AddLoadOptions(CLI::App& sub, std::string& offset, bool& keepGoing, bool& strict);

}  // namespace px800::cli

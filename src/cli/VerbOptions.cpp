/*
 * Holds the number parsing and option declarations that several verbs share, so each option keeps
 * one help text.
 */
#include "cli/VerbOptions.hpp"

#include <CLI/CLI.hpp>

#include <cctype>

namespace px800::cli {

// Base 0 takes 0x as hex and a leading 0 as octal: "010" reads as 8 and "0x10" as 16. Requiring a
// digit first rejects "-1", "+5" and " 5".
std::uint32_t ParseNumber(const std::string& text, const char* what) {
  // stoull takes a sign, and wraps a negative number round: "-1" must not become 0xFFFFFFFF.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    try {
      std::size_t used = 0;
      const unsigned long long value = std::stoull(text, &used, 0);
      // used == size rejects trailing text such as "12k". The bound rejects "0x100000000", and
      // values too large for stoull land in the catch.
      if (used == text.size() && value <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
    }
  }
  throw CLI::ValidationError(what, "\"" + text + "\" is not a number from 0 to 0xFFFFFFFF");
}

void AddRecordOptions(CLI::App& sub, std::string& file, bool& none) {
  sub.add_option("--record", file,
                 "Production record file (default: records/DAY.jsonl in the app folder)");
  sub.add_flag("--no-record", none, "Keep no production record");
}

void AddLoadOptions(CLI::App& sub, std::string& offset, bool& keepGoing, bool& strict) {
  sub.add_option("--offset", offset, "Where a .bin file goes, from the start of flash");
  sub.add_flag("--keep-going", keepGoing, "Go on after a bad line of the file");
  sub.add_flag("--strict", strict,
               "Fail (exit 2) when data of the file lies outside the chip's memory");
}

}  // namespace px800::cli

#pragma once
// One line of a station's production record, as the shared database's columns take it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace px800::central {

// The columns of record_lines, in the order RecordLineColumns names them, as text (nullopt:
// NULL). Fields of the wrong kind or form are NULL in their column; the whole line is kept in
// `line` and `doc`.
using RecordRow = std::vector<std::optional<std::string>>;

// "station", "seq", ... "line", "doc".
const std::vector<std::string_view>& RecordLineColumns();

struct ParsedLine {
  enum class Kind {
    Row,      // a line to push
    Older,    // a whole record of a program that did not number its lines yet
    Damaged,  // not a record: Why says what is wrong
  };
  Kind Result = Kind::Damaged;
  RecordRow Row;
  std::string Why;
};

// The longest line pushed; a longer one is no record this program wrote.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Reads a line without its newline.
ParsedLine ParseRecordLine(std::string_view line);

}  // namespace px800::central

// A record line as the push to the line's database reads it: whatever it holds, it is a row
// with a station and a sequence number and the line itself, a line of an older program, or
// damaged with a reason; no column carries a NUL, which the database cannot keep.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "central/RecordLine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::central;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const ParsedLine parsed = ParseRecordLine(line);
  switch (parsed.Result) {
    case ParsedLine::Kind::Row: {
      if (parsed.Row.size() != RecordLineColumns().size() || !parsed.Row[0] ||
          parsed.Row[0]->empty() || !parsed.Row[1] || parsed.Row.back() != line) {
        __builtin_trap();
      }
      long long seq = 0;
      const std::string& text = *parsed.Row[1];
      if (std::from_chars(text.data(), text.data() + text.size(), seq).ptr !=
              text.data() + text.size() ||
          seq < 1) {
        __builtin_trap();
      }
      for (const auto& column : parsed.Row) {
        if (column && column->find('\0') != std::string::npos) __builtin_trap();
      }
      break;
    }
    case ParsedLine::Kind::Older:
      break;
    case ParsedLine::Kind::Damaged:
      if (parsed.Why.empty()) __builtin_trap();
      break;
  }
  return 0;
}

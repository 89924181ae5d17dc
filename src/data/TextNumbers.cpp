/*
 * Turns text into a signed number by checking each digit against a limit set by the base and the
 * bit width before adding it, so the unsigned total never overflows; hexadecimal then wraps into
 * the signed range and a sign is applied last.
 */
#include "data/TextNumbers.hpp"

#include <cctype>

namespace px800::data {

std::optional<std::int64_t> ParseInteger(std::string_view text, int bits) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // For 32 bits, decimal allows 2147483647, or 2147483648 after a minus so "-2147483648" parses;
  // hexadecimal allows any 32-bit pattern up to 0xFFFFFFFF.
  const std::uint64_t limit = base == 16
                                  ? (bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1)
                                  : (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Refuses the digit before value * base + digit could pass limit: with 32-bit decimal limit
    // 2147483647 and value 214748364, digit 8 gives (2147483647 - 8) / 10 = 214748363, which is
    // smaller, so "2147483648" fails while "2147483647" passes.
    if (value > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // Hexadecimal of the full width wraps into the signed range, as the conversion does; the
  // arithmetic is unsigned, so the most negative number stays defined.
  if (base == 16 && bits < 64 && value >= (std::uint64_t{1} << (bits - 1))) {
    value -= std::uint64_t{1} << bits;
  }
  if (negative) value = 0 - value;
  return static_cast<std::int64_t>(value);
}

}  // namespace px800::data

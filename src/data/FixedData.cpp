#include "data/FixedData.hpp"

#include <cctype>

namespace px800::data {

std::optional<std::uint8_t> NextHexToken(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  unsigned value = 0;
  while (pos < text.size() && text[pos] != ' ') {
    const char c = text[pos++];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    value = (value * 16 + digit) & 0xFF;
  }
  if (pos >= text.size()) return std::nullopt;  // no space ended it
  return static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> FixedDataBytes(std::string_view text, bool hex) {
  std::vector<std::uint8_t> bytes;
  if (!hex) {
    for (const char c : text) {
      bytes.push_back(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))));
    }
    return bytes;
  }
  std::size_t pos = 0;
  while (const auto b = NextHexToken(text, pos)) bytes.push_back(*b);
  return bytes;
}

}  // namespace px800::data

/*
 * Turns the text of fixed serial data into bytes, either upper-cased and converted whole to GBK,
 * or read as hex tokens one after another until one is left that no space ends.
 */
#include "data/FixedData.hpp"

#include <cctype>

#include "data/Gbk.hpp"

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
    // Masking keeps only the last two digits: "1A3" builds 0x1, 0x1A, then 0x1A3 & 0xFF, which is
    // 0xA3.
    value = (value * 16 + digit) & 0xFF;
  }
  if (pos >= text.size()) return std::nullopt;  // no space ended it
  return static_cast<std::uint8_t>(value);
}

FixedData FixedDataBytes(std::string_view text, bool hex) {
  FixedData data;
  if (!hex) {
    // Latin letters upper-cased; the bytes of other characters are left as they are.
    std::string upper(text);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const GbkText gbk = ToGbkWhole(upper);
    data.Unconvertible = gbk.Unconvertible;
    data.Bytes.assign(gbk.Bytes.begin(), gbk.Bytes.end());
    return data;
  }
  std::size_t pos = 0;
  while (const auto b = NextHexToken(text, pos)) data.Bytes.push_back(*b);
  return data;
}

}  // namespace px800::data

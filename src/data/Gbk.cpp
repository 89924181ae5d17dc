#include "data/Gbk.hpp"

#include <utility>

#include "data/GbkSystem.hpp"

namespace px800::data {
namespace {

using platform::GbkConverter;

// The length of the UTF-8 character that starts with lead; 0 when lead cannot start one.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

namespace {

// Each character of a UTF-8 text in GBK, or empty when GBK cannot hold it; false from each
// stops the walk.
template <typename Each>
void ForEachInGbk(std::string_view utf8, Each each) {
  GbkConverter converter(GbkConverter::Direction::ToGbk);
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[i]));
    if (length == 0 || i + length > utf8.size()) length = 1;
    std::string character;
    if (!converter.One(utf8.data() + i, length, character)) character.clear();
    if (!each(utf8.substr(i, length), character)) return;
    i += length;
  }
}

}  // namespace

std::string ToGbk(std::string_view utf8, std::size_t width) {
  std::string out;
  ForEachInGbk(utf8, [&](std::string_view, std::string character) {
    if (character.empty()) character = "?";
    if (out.size() + character.size() > width) return false;  // never half a character
    out += character;
    return true;
  });
  return out;
}

GbkText ToGbkWhole(std::string_view utf8) {
  GbkText text;
  ForEachInGbk(utf8, [&](std::string_view original, const std::string& character) {
    if (character.empty()) {
      text.Unconvertible = std::string(original);
      text.Bytes.clear();
      return false;
    }
    text.Bytes += character;
    return true;
  });
  return text;
}

std::string FromGbk(std::string_view gbk) {
  GbkConverter converter(GbkConverter::Direction::FromGbk);
  std::string out;
  for (std::size_t i = 0; i < gbk.size();) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    std::size_t length = lead < 0x80 ? 1 : 2;
    if (i + length > gbk.size()) length = 1;
    std::string character;
    if (lead < 0x80) {
      character = std::string(1, gbk[i]);
    } else if (!converter.One(gbk.data() + i, length, character)) {
      character = "?";
      length = 1;
    }
    out += character;
    i += length;
  }
  return out;
}

}  // namespace px800::data

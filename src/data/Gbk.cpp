#include "data/Gbk.hpp"

#include <iconv.h>

#include <cerrno>
#include <utility>

namespace px800::data {
namespace {

// One conversion descriptor for the time of a conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts one character (inLength bytes) into out; false when the target cannot hold it.
  bool One(const char* in, std::size_t inLength, std::string& out) {
    char buffer[8];
    char* inPtr = const_cast<char*>(in);
    char* outPtr = buffer;
    std::size_t inLeft = inLength;
    std::size_t outLeft = sizeof buffer;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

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
  Converter converter("GBK", "UTF-8");
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[i]));
    if (length == 0 || i + length > utf8.size()) length = 1;
    std::string character;
    if (!converter.Ok() || !converter.One(utf8.data() + i, length, character)) character.clear();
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
  Converter converter("UTF-8", "GBK");
  std::string out;
  for (std::size_t i = 0; i < gbk.size();) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    std::size_t length = lead < 0x80 ? 1 : 2;
    if (i + length > gbk.size()) length = 1;
    std::string character;
    if (lead < 0x80) {
      character = std::string(1, gbk[i]);
    } else if (!converter.Ok() || !converter.One(gbk.data() + i, length, character)) {
      character = "?";
      length = 1;
    }
    out += character;
    i += length;
  }
  return out;
}

}  // namespace px800::data

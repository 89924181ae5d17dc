#include <windows.h>

#include "data/GbkSystem.hpp"

namespace px800::data::platform {
namespace {

// Windows' GBK: code page 936.
constexpr UINT kGbk = 936;

// Code page 936 gives GBK's user-defined codes (and the byte 0xFF) private-use characters,
// which name nothing and which iconv's GBK on Linux refuses: so are they here, both ways, and
// a name converts as it does on Linux.
bool PrivateUse(const wchar_t* wide, int units) {
  return units == 1 && wide[0] >= 0xE000 && wide[0] <= 0xF8FF;
}

}  // namespace

GbkConverter::GbkConverter(Direction direction) : direction_(direction) {}

GbkConverter::~GbkConverter() = default;

bool GbkConverter::One(const char* in, std::size_t length, std::string& out) {
  if (length == 0 || length > 4) return false;
  const bool toGbk = direction_ == Direction::ToGbk;
  // A character that is not one of the source's fails here rather than becoming U+FFFD or
  // a look-alike.
  wchar_t wide[4];
  const int units = ::MultiByteToWideChar(toGbk ? CP_UTF8 : kGbk, MB_ERR_INVALID_CHARS, in,
                                          static_cast<int>(length), wide, 4);
  if (units <= 0 || PrivateUse(wide, units)) return false;
  char buffer[8];
  BOOL defaulted = FALSE;
  // WC_NO_BEST_FIT_CHARS: a character code page 936 does not hold becomes the default
  // character, and defaulted says so, instead of a similar one ("é" as "e").
  const int bytes = toGbk ? ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, units, buffer,
                                                  sizeof buffer, nullptr, &defaulted)
                          : ::WideCharToMultiByte(CP_UTF8, 0, wide, units, buffer, sizeof buffer,
                                                  nullptr, nullptr);
  if (bytes <= 0 || defaulted) return false;
  out.append(buffer, static_cast<std::size_t>(bytes));
  return true;
}

}  // namespace px800::data::platform

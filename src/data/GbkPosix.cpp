/*
 * Converts one character at a time between UTF-8 and GBK with an iconv descriptor. The descriptor
 * is opened for the chosen direction in the constructor and closed in the destructor. A descriptor
 * that failed to open makes every conversion fail.
 */
#include <iconv.h>

#include "data/GbkSystem.hpp"

namespace px800::data::platform {
namespace {

const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

}  // namespace

GbkConverter::GbkConverter(Direction direction)
    : direction_(direction),
      state_(direction == Direction::ToGbk ? ::iconv_open("GBK", "UTF-8")
                                           : ::iconv_open("UTF-8", "GBK")) {}

GbkConverter::~GbkConverter() {
  if (state_ != kNone) ::iconv_close(state_);
}

bool GbkConverter::One(const char* in, std::size_t length, std::string& out) {
  if (state_ == kNone) return false;
  char buffer[8];
  char* inPtr = const_cast<char*>(in);
  char* outPtr = buffer;
  std::size_t inLeft = length;
  std::size_t outLeft = sizeof buffer;
  ::iconv(state_, nullptr, nullptr, nullptr, nullptr);
  if (::iconv(state_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  return true;
}

}  // namespace px800::data::platform

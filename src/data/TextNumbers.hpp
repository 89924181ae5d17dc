#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace px800::data {

// The whole-number conversion of the window's edits: decimal, or hexadecimal after "0x" or
// "$", with an optional sign; blanks around the number are ignored. The number must fit in a
// signed integer of bits (32 or 64) as decimal, or in bits as hexadecimal (which then wraps,
// so "0xFFFFFFFF" of 32 bits is -1). Nothing when the text is not such a number.
std::optional<std::int64_t> ParseInteger(std::string_view text, int bits);

}  // namespace px800::data

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace px800::data {

// The next byte of a hex-data text: a token of hex digits that a space ends, from pos on.
// Other characters count 0, and only the last two digits count. Nothing at the text's end,
// so a token the text ends without a space does not count.
std::optional<std::uint8_t> NextHexToken(std::string_view text, std::size_t& pos);

// The bytes of fixed serial data: the text upper-cased in GBK, the code page of the chips'
// texts, or its hex tokens. A character GBK cannot hold is named in Unconvertible, and no bytes
// are given.
struct FixedData {
  std::vector<std::uint8_t> Bytes;
  std::string Unconvertible;
};
FixedData FixedDataBytes(std::string_view text, bool hex);

}  // namespace px800::data

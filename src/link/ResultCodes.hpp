#pragma once

#include <cstdint>
#include <string>

namespace px800::link {

// One-byte result codes. 0 and 6 mean success; 0x20, 0x23 and 0x31 are the host's own
// findings; every other code is a unit's reply status.
inline constexpr std::uint8_t kResultOk = 0x00;
inline constexpr std::uint8_t kResultDone = 0x06;
inline constexpr std::uint8_t kResultNotBlank = 0x15;
inline constexpr std::uint8_t kResultBadFrame = 0x20;
inline constexpr std::uint8_t kResultCheckMismatch = 0x23;
inline constexpr std::uint8_t kResultCompareMismatch = 0x31;

constexpr bool IsSuccess(std::uint8_t code) {
  return code == kResultOk || code == kResultDone;
}

// The operator's text for a code: "操作成功！" for success, the table text of a known
// failure, or the generic failure line with the code in hexadecimal and decimal.
std::string ResultMessage(std::uint8_t code);

}  // namespace px800::link

#pragma once

#include <cstdint>

namespace px800::wire {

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

}  // namespace px800::wire

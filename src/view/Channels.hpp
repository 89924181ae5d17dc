#pragma once

#include <cstddef>

namespace px800 {

// Programmer positions are numbered 1 to 10; every per-channel table has ten entries,
// indexed by channel - 1.
inline constexpr int kChannelCount = 10;

constexpr bool IsChannel(int channel) {
  return channel >= 1 && channel <= kChannelCount;
}

// The index of a channel's entry in a per-channel table; throws std::out_of_range for a
// number outside 1..10.
std::size_t ChannelIndex(int channel);

}  // namespace px800

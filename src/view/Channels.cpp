/*
 * Maps a channel number 1 to 10 to its table index 0 to 9, and throws for any other number.
 */
#include "view/Channels.hpp"

#include <stdexcept>
#include <string>

namespace px800 {

std::size_t ChannelIndex(int channel) {
  if (!IsChannel(channel)) throw std::out_of_range("no channel " + std::to_string(channel));
  return static_cast<std::size_t>(channel - 1);
}

}  // namespace px800

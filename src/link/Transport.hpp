#pragma once

#include <cstdint>
#include <span>

namespace px800::link {

// Where a channel's frames leave: the channel's serial port, or a test's loopback.
class Transport {
 public:
  virtual ~Transport() = default;
  // Queues the bytes for the channel's unit; false when its port has no writer. Copies them.
  virtual bool SendData(int channel, std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace px800::link

#pragma once
// Changes to a firmware file (".FWR") that keep its trailing sum right.
#include <cstdint>
#include <string>

namespace px800::test {

// The trailing sum made right again after a change before it.
inline void ResumFirmware(std::string& file) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < file.size(); ++i) sum += static_cast<std::uint8_t>(file[i]);
  for (int i = 0; i < 4; ++i) file[file.size() - 4 + i] = static_cast<char>(sum >> (8 * i));
}

// The end value, stored XOR the header key, with a right sum.
inline void SetFirmwareEnd(std::string& file, std::uint16_t end) {
  const auto key = static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[15]) |
                                              static_cast<std::uint8_t>(file[16]) << 8);
  const auto stored = static_cast<std::uint16_t>(end ^ key);
  file[17] = static_cast<char>(stored);
  file[18] = static_cast<char>(stored >> 8);
  ResumFirmware(file);
}

}  // namespace px800::test

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace px800::wire {

// The units' firmware as the host carries it ("PX800LTR.FWR"): a marker, the lowest version a
// unit may run, a header key, a descrambling table, the scrambled firmware, a filler and a
// 32-bit sum.
inline constexpr std::size_t kFirmwareImageSize = 65536;
inline constexpr std::uint16_t kFirmwareBase = 4096;
// The file is read into the image, so it holds at most the image's bytes; its header, table,
// filler and sum leave this much room for the firmware.
inline constexpr std::size_t kMaxFirmwareLength = 61328;

struct Firmware {
  bool Loaded = false;
  std::array<char, 8> MinVersion{};  // all zero when the file's version does not start "V"
  std::uint16_t End = 0;             // with kFirmwareBase, the number of 2-KiB blocks sent
  std::uint16_t Length = 0;          // the payload bytes
  std::array<std::uint8_t, kFirmwareImageSize> Image{};
  std::string Problem;  // why a file was refused; empty when Loaded
  int Blocks() const { return (End - kFirmwareBase) / 1024 + 1; }
};

// Reads and checks a firmware file's bytes. Besides the marker and the sum, a file longer than
// the image, one that ends before its data, or one whose end value is below 4,096 is refused.
// An end value may ask for up to 60 blocks of 2 KiB: from the 33rd on, a block takes its bytes
// from the image's start again, as the units expect.
Firmware ReadFirmwareFile(std::span<const std::uint8_t> file);

// A firmware file of firmware (at most kMaxFirmwareLength bytes) with its minimum version
// ("V2.20"), a fresh header key, table and filler from random.
std::string WriteFirmwareFile(std::span<const std::uint8_t> firmware, std::string_view minVersion,
                              const std::function<std::uint8_t()>& random);

}  // namespace px800::wire

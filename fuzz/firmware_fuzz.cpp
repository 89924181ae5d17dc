// Firmware files through the reader: whatever it is given, it reads within the file and the
// 64-KiB image; a file it takes writes back to one that gives the same firmware.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "wire/FirmwareFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::wire;
  const Firmware read = ReadFirmwareFile({data, size});
  if (!read.Loaded) return 0;
  // The end value is 16 bits: 60 blocks at the most (from the 33rd, the image again).
  if (read.Blocks() < 1 || read.Blocks() > 60) __builtin_trap();
  std::uint8_t next = 0;
  const std::string again = WriteFirmwareFile(std::span(read.Image).first(read.Length),
                                              {read.MinVersion.data(), read.MinVersion.size()},
                                              [&next] { return next += 7; });
  const Firmware back =
      ReadFirmwareFile({reinterpret_cast<const std::uint8_t*>(again.data()), again.size()});
  if (!back.Loaded || back.Length != read.Length || back.MinVersion != read.MinVersion ||
      std::memcmp(back.Image.data(), read.Image.data(), read.Length) != 0) {
    __builtin_trap();
  }
  return 0;
}

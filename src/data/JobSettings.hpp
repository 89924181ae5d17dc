#pragma once

#include <cstdint>

namespace px800::data {

// The job settings that travel in every command and in the download, and the check values
// of the loaded data. Start-up values as the window sets them.
struct JobSettings {
  std::uint8_t JobFlags1 = 0x6C;
  std::uint8_t JobFlags2 = 0;
  std::uint8_t JobFlags3 = 0;
  std::uint8_t JobFlags4 = 0x80;
  std::uint8_t JobFlags5 = 0;
  std::uint8_t JobFlags6 = 0;
  std::uint16_t BlockSize = 1024;   // the block-size value of the ControlBlock
  std::uint16_t FlashSizeCopy = 0;  // FlashSizeKB as the chip selection set it
  std::uint16_t UsedFlashKB = 0;    // KiB up to the end of the last 4-KiB block with data

  // Of the last object file read.
  std::uint32_t FileSum = 0;
  std::uint32_t FileFirst = 0xFFFFFFFF;
  std::uint32_t FileLast = 0;
  bool FileFromObject = false;  // the images were filled from an object file

  // Of the flash image over the shown range, and of the data area.
  std::uint32_t ChipSum = 0;
  std::uint16_t FlashCrc = 0;
  std::uint16_t OtpSum = 0;
  std::uint16_t OtpCrc = 0;

  std::uint16_t FileChecksum() const { return static_cast<std::uint16_t>(FileSum); }
  std::uint16_t ChipChecksum() const { return static_cast<std::uint16_t>(ChipSum); }
};

}  // namespace px800::data

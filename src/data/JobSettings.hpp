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

  // Chip detection, delays and run time, as the controls' start values give them.
  bool AutoDetect = true;          // "自动芯片检测"
  std::uint8_t PowerUpDelay = 10;  // 100 ms / 10
  std::uint8_t ResetDelay = 10;    // 100 ms / 10
  std::uint8_t InsertDelay = 17;   // 510 ms / 30
  std::uint8_t RemoveDelay = 17;   // 510 ms / 30
  std::uint16_t RunTime = 50;      // 500 ms / 10
  // Carried through from a loaded project, 0 otherwise.
  std::uint16_t PassThroughWord = 0;
  std::uint8_t PassThroughByte = 0;

  // Serial numbers and the quantity limit.
  bool SnEnabled = false;
  std::uint16_t SnStep = 1;
  std::uint32_t SnAddress = 0xFFFFFF;
  std::uint32_t SnStart = 0;
  bool CountLimitOn = false;
  std::uint32_t CountLimit = 0;

  // A project's flags: bit 0 decimal serial numbers, bit 2 big-endian ones.
  std::uint8_t PrjFlags = 0;

  // The read-at-address command's start (a multiple of 16) and byte count.
  std::uint32_t ReadAddress = 0;
  std::uint16_t ReadCount = 0;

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
  // Of the option-byte image when they were last computed (a download, a project save).
  std::uint16_t OptionByteSum = 0;
  std::uint16_t OptionByteChecksum = 0;

  std::uint16_t FileChecksum() const { return static_cast<std::uint16_t>(FileSum); }
  std::uint16_t ChipChecksum() const { return static_cast<std::uint16_t>(ChipSum); }
};

}  // namespace px800::data

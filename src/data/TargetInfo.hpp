#pragma once

#include <cstdint>
#include <string>

namespace px800::data {

// The selected target chip. One instance lives for the whole run; the chip menu and a
// project load write it, every job reads it.
struct TargetInfo {
  std::string ChipName;
  std::uint8_t ProgModel = 26;  // programmer model code
  std::string ModelName = "Ostrel200XX";
  std::string ProductName;      // the job's name: the object file's, or a project's
  std::uint8_t ChipFamily = 0;  // 0x80 CMT4531, 0x20 N32G0xx, else the N32 map
  std::uint8_t ChipSubType = 0;
  std::uint16_t FlashSizeKB = 0;
  std::uint16_t EepSize = 0;  // bytes of the data area; 0 = none
  std::uint32_t FlashStart = 0;
  std::uint32_t FlashEnd = 0;  // trimmed to the data actually loaded
  std::uint32_t EepStart = 0;
  std::uint32_t EepEnd = 0;
  bool HasOtp = false;
  std::uint8_t OtpNibble = 0;        // a four-bit value a project carries unchanged
  std::uint8_t OptionByteCount = 0;  // 0 = the chip has none
  std::uint8_t OptionByteLayout = 0;
  bool LowFlashWindow = false;  // flash ends at 0x4FFFF; no option bytes
  bool IsG43xFamily = false;
  std::uint32_t OptionByteAddress = 0x1FFFF800;  // option-byte window in object files

  bool ChipSelected = false;  // a chip was chosen (menu entry or project)
  bool ImageLoaded = false;   // the images hold target data (object file or project)
};

}  // namespace px800::data

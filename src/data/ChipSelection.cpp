/*
 * Fills in the one chip description that every chip menu entry shares, then derives the flash
 * address window and the job flags from it. SelectMenuChip writes fixed family, size and feature
 * values and takes the menu caption as the chip's name. ApplyChipSelection reads FlashSizeKB,
 * ChipFamily, LowFlashWindow and IsG43xFamily back, so it gives this chip's map only after
 * SelectMenuChip has run.
 */
#include "data/ChipSelection.hpp"

namespace px800::data {

void SelectMenuChip(TargetInfo& target, JobSettings& job, std::string_view caption) {
  target.HasOtp = false;
  target.LowFlashWindow = false;
  target.IsG43xFamily = false;
  target.EepSize = 0;
  job.JobFlags4 = 0;
  target.OptionByteCount = 0;
  target.OptionByteLayout = 0x14;
  target.ChipSelected = true;
  job.JobFlags1 &= static_cast<std::uint8_t>(~0x80u);
  target.ProgModel = 26;
  target.ChipFamily = 0x80;
  target.ChipSubType = 4;
  target.FlashSizeKB = 256;
  job.PassThroughByte = 0;  // a loaded project's value belongs to that project's chip

  target.ChipName = std::string(caption);
  target.FlashStart = 0;
  target.FlashEnd = target.FlashSizeKB * 1024u - 1;
  job.UsedFlashKB = target.FlashSizeKB;
}

void ApplyChipSelection(TargetInfo& target, JobSettings& job) {
  job.JobFlags1 &= static_cast<std::uint8_t>(~0x0Cu);
  job.BlockSize = 1024;
  job.FlashSizeCopy = target.FlashSizeKB;
  job.JobFlags4 = 0;
  job.JobFlags6 = static_cast<std::uint8_t>((target.LowFlashWindow ? 0x01 : 0) |
                                            (target.IsG43xFamily ? 0x04 : 0));

  // Size in bytes: 256 KB gives 0x40000, so family 0x80 maps to 0x01000000..0x0103FFFF, while a
  // low window of that size would run from 0x00010000 to 0x0004FFFF.
  const std::uint32_t size = target.FlashSizeKB * 1024u;
  if (target.ChipFamily == 0x80) {
    target.FlashStart = 0x01000000;
    target.FlashEnd = size + 0x00FFFFFF;
  } else if (target.LowFlashWindow) {
    target.FlashEnd = 0x0004FFFF;
    target.FlashStart = 0x00050000 - size;
  } else {
    target.FlashStart = 0x08000000;
    target.FlashEnd = size + 0x07FFFFFF;
  }
}

}  // namespace px800::data

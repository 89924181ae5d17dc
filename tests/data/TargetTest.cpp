/*
 * Tests how a chip is chosen and where its flash lies: picking a part from the menu, mapping a
 * chip family to its flash addresses and job flags, the order of the part catalogue, and trimming
 * the flash end to the last 4-KiB block holding data. Each test fills TargetInfo and JobSettings,
 * calls one function and checks the fields it sets.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/ChipCatalogue.hpp"
#include "data/ChipSelection.hpp"
#include "data/Images.hpp"

namespace px800::data {
namespace {

TEST(ChipSelection, MenuEntrySelectsTheCmt4531) {
  TargetInfo target;
  JobSettings job;
  // Setting every bit first shows that the selection clears only bit 7, leaving 0x7F.
  job.JobFlags1 = 0xFF;
  SelectMenuChip(target, job, "CMT4531EQRx");
  EXPECT_TRUE(target.ChipSelected);
  EXPECT_EQ(target.ChipName, "CMT4531EQRx");
  EXPECT_EQ(target.ChipFamily, 0x80);
  EXPECT_EQ(target.ChipSubType, 4);
  EXPECT_EQ(target.FlashSizeKB, 256);
  EXPECT_EQ(target.FlashStart, 0u);
  EXPECT_EQ(target.FlashEnd, 0x3FFFFu);
  EXPECT_EQ(job.UsedFlashKB, 256);
  EXPECT_EQ(job.JobFlags1, 0x7F);
  EXPECT_EQ(target.OptionByteCount, 0);
  EXPECT_EQ(target.OptionByteLayout, 0x14);
}

TEST(ChipSelection, AddressMaps) {
  struct Case {
    std::uint8_t family;
    bool lowWindow, g43x;
    std::uint16_t sizeKB;
    std::uint32_t start, end;
    std::uint8_t flags6;
  };
  // The start follows the family (0x80 gives 0x01000000, 0x20 gives 0x08000000). The low window is
  // used only when the family does not set a start. The end is start + size × 1024 - 1.
  const Case cases[] = {
      {0x80, false, false, 256, 0x01000000, 0x0103FFFF, 0x00},
      {0x00, true, false, 64, 0x00040000, 0x0004FFFF, 0x01},
      {0x20, false, false, 128, 0x08000000, 0x0801FFFF, 0x00},
      {0x80, true, true, 64, 0x01000000, 0x0100FFFF, 0x05},  // the family wins
  };
  for (const Case& c : cases) {
    TargetInfo target;
    JobSettings job;
    target.ChipFamily = c.family;
    target.LowFlashWindow = c.lowWindow;
    target.IsG43xFamily = c.g43x;
    target.FlashSizeKB = c.sizeKB;
    ApplyChipSelection(target, job);
    EXPECT_EQ(target.FlashStart, c.start);
    EXPECT_EQ(target.FlashEnd, c.end);
    EXPECT_EQ(job.JobFlags6, c.flags6);
    EXPECT_EQ(job.JobFlags1, 0x60);  // bits 2 and 3 cleared from the start-up 0x6C
    EXPECT_EQ(job.JobFlags4, 0);
    EXPECT_EQ(job.FlashSizeCopy, c.sizeKB);
  }
}

TEST(ChipCatalogue, SeriesAndOrder) {
  const auto series = ChipCatalogue();
  struct Expected {
    std::string name;
    std::size_t count;
    std::string first, last;
  };
  // Each series gives its part count and its first and last parts, in catalogue order.
  const Expected expected[] = {
      {"N32G45xxx", 33, "N32G452CBL7", "N32G457QEL7"},
      {"N32G4FRxx", 6, "N32G4FRKCQ7", "N32G4FRMEL7"},
      {"N32G0xxx", 33, "N32G030F6U7", "N32G020K8xx"},
      {"N32G43xx", 26, "N32G430C6L7", "N32G435RBL7"},
      {"N32L4xxx", 16, "N32L433K8L7", "N32L406MBL7"},
      {"N32WBxxxx", 5, "N32WB452CE", "N32WB031KCQ6"},
  };
  ASSERT_EQ(series.size(), std::size(expected));
  for (std::size_t i = 0; i < series.size(); ++i) {
    EXPECT_EQ(series[i].Name, expected[i].name);
    ASSERT_EQ(series[i].Parts.size(), expected[i].count) << expected[i].name;
    EXPECT_EQ(series[i].Parts.front(), expected[i].first);
    EXPECT_EQ(series[i].Parts.back(), expected[i].last);
  }
  // Spellings are checked exactly as they stand in the catalogue.
  EXPECT_EQ(series[4].Parts[12], "N32L406CBl7");
  EXPECT_EQ(series[2].Parts[3], "N32G030K6Q7-1");
}

TEST(TrimFlashEnd, EndsAtTheLastBlockWithData) {
  struct Case {
    std::uint16_t sizeKB;
    std::size_t lastData;  // index of the last non-0xFF byte; npos for none
    std::uint32_t end;
    std::uint16_t usedKB;
  };
  constexpr std::size_t kNone = std::string::npos;
  // The end is rounded up to a 4-KiB block: data at 0x12345 ends the block at 0x12FFF, which is
  // 0x13000 bytes or 76 KiB. Empty images and chips smaller than 4 KiB still get 4 KiB. Bytes past
  // the chip's size are ignored. A chip larger than the image ends where the image ends, at 4096
  // KiB.
  const Case cases[] = {
      {256, 9, 0x08000FFF, 4},
      {256, 0x12345, 0x08012FFF, 76},
      {256, kNone, 0x08000FFF, 4},
      {256, 0x3FFFF, 0x0803FFFF, 256},
      {256, 0x40000, 0x08000FFF, 4},  // beyond the chip's flash: not looked at
      {2, 0x0FFF, 0x08000FFF, 4},     // below 4 KiB counts as 4
      {0, kNone, 0x08000FFF, 4},
      {8192, 0x3FFFFF, 0x083FFFFF, 4096},  // more than the image: the image's end
  };
  for (const Case& c : cases) {
    Images images;
    // A single byte that is not 0xFF marks the last data, and the rest of the image is treated as
    // blank.
    if (c.lastData != kNone) images.FlashImage[c.lastData] = 0x00;
    TargetInfo target;
    JobSettings job;
    target.FlashStart = 0x08000000;
    target.FlashSizeKB = c.sizeKB;
    TrimFlashEnd(target, job, images);
    EXPECT_EQ(target.FlashEnd, c.end) << c.sizeKB << " KiB, data to " << c.lastData;
    EXPECT_EQ(job.UsedFlashKB, c.usedKB);
  }
}

}  // namespace
}  // namespace px800::data

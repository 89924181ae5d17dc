/*
 * Tests the option-byte image helpers: family defaults and their two sums, protection levels per
 * layout, the log lines, whether an image asks for programming, and file round trips in binary,
 * HEX and S-record form. Each test builds its own Image, so no state carries between them. The
 * sums cover only the first 24 bytes: an erased image sums to 24 × 0xFF = 0x17E8.
 */
#include "optionbytes/OptionBytes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "optionbytes/OptionByteFile.hpp"

namespace px800::optionbytes {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The family-specific bytes are the first 24. Everything after them must stay 0xFF.
Bytes First24(const Image& image) {
  return Bytes(image.begin(), image.begin() + 24);
}

data::TargetInfo Chip(std::uint8_t family, bool g43x) {
  data::TargetInfo t;
  t.ChipFamily = family;
  t.IsG43xFamily = g43x;
  // 128 KiB is 0x20000 bytes, hence the expected FlashEnd of 0x08000000 + 0x20000 − 1 =
  // 0x0801FFFF.
  t.FlashSizeKB = 128;
  return t;
}

TEST(OptionBytes, FamilyDefaultsAndTheirSums) {
  const Bytes ff00 = {0xFF, 0x00};
  auto repeat = [](const Bytes& pair, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), pair.begin(), pair.end());
    return out;
  };
  auto concat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* name;
    data::TargetInfo chip;
    Bytes first24;
    std::uint16_t sum, checksum;
  };
  // Checksum is Sum with its bytes swapped. For N32x: 0xFF (A5+5A) + 8 × 0xFF + 0xFF (8F+70) + 4 ×
  // 0xFF = 14 × 0xFF = 0x0DF2, hence 0xF20D.
  const Case cases[] = {
      {"N32x", Chip(0x10, false),
       concat({{0xA5, 0x5A}, repeat(ff00, 8), {0x8F, 0x70}, Bytes(4, 0xFF)}), 0x0DF2, 0xF20D},
      {"start-up, no chip", Chip(0, false),
       concat({{0xA5, 0x5A}, repeat(ff00, 8), {0x8F, 0x70}, Bytes(4, 0xFF)}), 0x0DF2, 0xF20D},
      {"M0", Chip(0x20, false), concat({{0xA5, 0x5A}, repeat(ff00, 8), Bytes(6, 0xFF)}), 0x0EF1,
       0xF10E},
      {"family 0x20 with the G43x flag", Chip(0x20, true),
       concat({{0xA5, 0x5A}, repeat(ff00, 7), Bytes(8, 0xFF)}), 0x0FF0, 0xF00F},
  };
  // Each case is copied because `cases` is const and SetDefaultOptionBytes also fills in the
  // chip's address fields, which are checked afterwards.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Image image{};
    SetDefaultOptionBytes(image, c.chip);
    EXPECT_EQ(First24(image), c.first24);
    EXPECT_TRUE(std::all_of(image.begin() + 24, image.end(), [](auto b) { return b == 0xFF; }));
    const Sums sums = ComputeOptionByteChecksum(image);
    EXPECT_EQ(sums.Sum, c.sum);
    EXPECT_EQ(sums.Checksum, c.checksum);
    EXPECT_EQ(c.chip.FlashStart, 0x08000000u);
    EXPECT_EQ(c.chip.FlashEnd, 0x0801FFFFu);
    EXPECT_EQ(c.chip.EepStart, 0x08080000u);
    EXPECT_EQ(c.chip.EepEnd, 0x08080FFFu);
    EXPECT_EQ(LevelOf(image, LayoutOf(c.chip)), Level::L0);
  }
  Image erased;
  erased.fill(0xFF);
  EXPECT_EQ(ComputeOptionByteChecksum(erased).Sum, 0x17E8);
  EXPECT_EQ(ComputeOptionByteChecksum(erased).Checksum, 0xE817);
}

TEST(OptionBytes, LevelsReadBackFirstMatchWins) {
  struct Case {
    std::uint8_t rdp, rdp2;
    Layout layout;
    Level level;
  };
  // Earlier rules win. A5 with RDP2 0x33 stays L0, CC with 0x33 is L2, CC with anything else is
  // L1, and values that match no rule read as L1.
  const Case cases[] = {
      {0xA5, 0x33, Layout::N32x, Level::L0}, {0xCC, 0x33, Layout::N32x, Level::L2},
      {0xCC, 0xFF, Layout::N32x, Level::L1}, {0x00, 0xFF, Layout::M0, Level::L1},
      {0xFF, 0xFF, Layout::N32x, Level::L1}, {0x12, 0x33, Layout::G43x, Level::L2},
  };
  for (const Case& c : cases) {
    Image image;
    image.fill(0xFF);
    image[kRdp] = c.rdp;
    // Where RDP2 lives depends on the layout. For G43x, SetLevel puts it at 12 with its complement
    // at 13.
    image[Rdp2Index(c.layout)] = c.rdp2;
    EXPECT_EQ(LevelOf(image, c.layout), c.level) << fmt::format("{:02X}/{:02X}", c.rdp, c.rdp2);
  }
  Image image{};
  SetLevel(image, Layout::G43x, Level::L2);
  EXPECT_EQ(Bytes(image.begin() + 12, image.begin() + 14), (Bytes{0x33, 0xCC}));
  EXPECT_EQ(LevelBytes(image, Layout::G43x), "0xCC/0x33");
}

TEST(OptionBytes, TheLinesTheWindowLogs) {
  data::TargetInfo chip = Chip(0x10, false);
  Image image{};
  SetDefaultOptionBytes(image, chip);
  // The nine values match the even-indexed bytes 0 to 16, one per value/complement pair.
  EXPECT_EQ(SettingLine(image), "Option Byte Setting: A5 FF FF FF FF FF FF FF FF ");
  EXPECT_EQ(BufferLine(image, 20),
            "Option Byte Buffer: A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 8F 70 ");
  // A count of 0 leaves only the prefix.
  EXPECT_EQ(BufferLine(image, 0), "Option Byte Buffer: ");
  EXPECT_EQ(ReadValues(image, 20).size(), 10u);
  // Ten values from 20 bytes, one per pair. The last is USER2 at byte 18.
  EXPECT_EQ(ReadValues(image, 20)[9], 0x8F);
}

TEST(OptionBytes, WhetherTheImageAsksForProgramming) {
  data::TargetInfo chip = Chip(0x10, false);
  Image image{};
  SetDefaultOptionBytes(image, chip);
  EXPECT_FALSE(DiffersFromErased(image));
  SetValue(image, 16, 0x00);  // RDP2 and USER2 are not looked at
  SetValue(image, 18, 0x00);
  EXPECT_FALSE(DiffersFromErased(image));
  // Changing a write-protection byte is enough to ask for programming.
  SetValue(image, kWrp3, 0xFE);
  EXPECT_TRUE(DiffersFromErased(image));
  SetDefaultOptionBytes(image, chip);
  SetLevel(image, Layout::N32x, Level::L2);
  EXPECT_TRUE(DiffersFromErased(image));
}

// What the program saves in any format it reads back to the same image; a binary file gives
// its first 128 bytes; a HEX or S-record file only what lies in the option-byte window.
TEST(OptionByteFiles, RoundTripsAndWhatEachFormatGives) {
  constexpr std::uint32_t kAddress = 0x1FFFF800;
  Image image;
  // A pattern that wraps modulo 256, so a misplaced byte shows up in the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 5);
  for (const FileKind kind : {FileKind::Bin, FileKind::Hex, FileKind::Srec}) {
    const std::string file = OptionByteFileContents(kind, image, kAddress);
    Image back{};
    const FileRead read =
        ReadOptionByteFile(kind, {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()},
                           kAddress, back, {});
    EXPECT_EQ(back, image) << static_cast<int>(kind);
    EXPECT_EQ(read.Taken, 128u);
  }
  struct Case {
    const char* name;
    FileKind kind;
    std::string contents;
    std::size_t taken;
  };
  // An extended linear address record with upper half 0x1FFF, then 20 (0x14) zero bytes at 0xF800:
  // exactly 0x1FFFF800, the window base.
  const std::string twenty = ":020000041FFFDC\n:14F80000" + std::string(40, '0') + "F4\n";
  const Case cases[] = {
      {"100 bytes", FileKind::Bin, std::string(100, '\x11'), 100},
      {"4096 bytes", FileKind::Bin, std::string(4096, '\x22'), 128},
      {"20 bytes at the window", FileKind::Hex, twenty, 20},
      {"a record at 0x08000000", FileKind::Hex, ":020000040800F2\n:0400000001020304F2\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image back{};
    const FileRead read = ReadOptionByteFile(
        c.kind, {reinterpret_cast<const std::uint8_t*>(c.contents.data()), c.contents.size()},
        kAddress, back, {});
    EXPECT_EQ(read.Taken, c.taken);
    // `back` starts all zero, so 0xFF beyond Taken shows that the reader sets every byte it does
    // not take to 0xFF.
    for (std::size_t i = c.taken; i < back.size(); ++i) ASSERT_EQ(back[i], 0xFF) << i;
  }
}

}  // namespace
}  // namespace px800::optionbytes

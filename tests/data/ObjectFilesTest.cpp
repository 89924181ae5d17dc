/*
 * Tests the readers and writers of Intel HEX, S-record and binary object files against an Images
 * flash image and a 128-byte option-byte image. Helpers build valid HEX and S-record lines with
 * correct checksums, so only damaged cases spell out raw text. A reader gets a LoadTarget (flash
 * image, base address, option-byte image and its address) and a BadLineHandler. The fixture's
 * Recorder logs each (line, code) report and answers GoOn or Stop. Each test checks the
 * FileResult's range, sum and tally (the tally through CountLoad against a ChipMemory), and reads
 * writer output back, including files from srec_cat and objcopy when they are installed.
 */
#include "data/ObjectFiles.hpp"
#include "data/ObjectKind.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "data/FileIo.hpp"
#include "data/Images.hpp"
#include "support/TempDir.hpp"

namespace px800::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two uppercase hex digits per byte, with no separators.
std::string Hex(const Bytes& bytes) {
  std::string s;
  for (auto b : bytes) s += fmt::format("{:02X}", b);
  return s;
}

// A valid Intel HEX record.
std::string HexLine(std::uint16_t address, std::uint8_t type, const Bytes& data) {
  // The sum covers the count, both address bytes, the type and the data, and the checksum is its
  // two's complement in the low byte. For HexLine(0x0100, 0, {1,2,3,4}) the sum is 4+1+0+0+10 =
  // 15, so the checksum is 0xF1 and the line is ":0401000001020304F1". The wrong-checksum case
  // spoils this by writing 0F.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  for (auto b : data) sum += b;
  // The final & 0xFF turns a sum whose low byte is 0 into checksum 00 rather than 0x100.
  return fmt::format(":{:02X}{:04X}{:02X}{}{:02X}", data.size(), address, type, Hex(data),
                     (0x100 - (sum & 0xFF)) & 0xFF);
}

// A valid S-record of type 1, 2 or 3.
std::string SrecLine(int type, std::uint32_t address, const Bytes& data) {
  // Types 1, 2 and 3 carry 2, 3 and 4 address bytes.
  const int addressBytes = type + 1;
  // The count covers the address, the data and the checksum byte. For SrecLine(1, 0x0100,
  // {1,2,3,4}) the body is 07 01 00 01 02 03 04, which sums to 0x12, so the checksum is ~0x12 &
  // 0xFF = 0xED and the line is "S107010001020304ED".
  Bytes body{static_cast<std::uint8_t>(data.size() + addressBytes + 1)};
  // Address bytes go most significant first.
  for (int i = addressBytes - 1; i >= 0; --i)
    body.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  const unsigned sum = std::accumulate(body.begin(), body.end(), 0u);
  return fmt::format("S{}{}{:02X}", type, Hex(body), ~sum & 0xFF);
}

// Puts CRLF after every line, the same ending the writers use.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// One bad-line report: the 1-based line number and the reader's code.
struct BadLine {
  std::size_t line;
  int code;
  bool operator==(const BadLine&) const = default;
};

class ObjectFilesTest : public ::testing::Test {
 protected:
  LoadTarget Target(std::uint32_t base) {
    // Every test here maps the option-byte image at 0x1FFFF800.
    return LoadTarget{images.FlashImage, base, images.OptionByteImage, 0x1FFFF800};
  }
  // Each call appends to bad and returns the chosen answer, so a test sees every report and can
  // make the reader stop.
  BadLineHandler Recorder(BadLineAnswer answer = BadLineAnswer::GoOn) {
    return [this, answer](std::size_t line, int code) {
      bad.push_back({line, code});
      return answer;
    };
  }
  // Copies count bytes from index; callers keep index + count inside the image.
  Bytes Flash(std::size_t index, std::size_t count) const {
    return Bytes(images.FlashImage.begin() + static_cast<std::ptrdiff_t>(index),
                 images.FlashImage.begin() + static_cast<std::ptrdiff_t>(index + count));
  }
  // True when every byte is 0xFF, the value the tests expect where nothing was stored.
  bool FlashErased() const {
    return std::all_of(images.FlashImage.begin(), images.FlashImage.end(),
                       [](auto b) { return b == 0xFF; });
  }

  Images images;
  std::vector<BadLine> bad;
};

TEST(HexPairToByte, Digits) {
  struct Case {
    char high, low;
    std::uint8_t byte;
  };
  // Upper and lower case digits both work. Characters that are not hex digits count as 0, so
  // 'G','1' gives 0x01 and '!','0' gives 0x10.
  const Case cases[] = {{'1', 'F', 0x1F}, {'a', 'b', 0xAB}, {'F', 'f', 0xFF},
                        {'0', '0', 0x00}, {'G', '1', 0x01}, {'!', '0', 0x10}};
  for (const Case& c : cases) EXPECT_EQ(HexPairToByte(c.high, c.low), c.byte) << c.high << c.low;
}

TEST_F(ObjectFilesTest, HexPlacement) {
  const Bytes four{1, 2, 3, 4};
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t base;
    std::size_t index;  // where four lands; npos: nowhere in the flash image
    std::uint32_t first, last;
    std::vector<BadLine> bad;
  };
  constexpr std::size_t kNowhere = std::string::npos;
  // Addresses add the record address, the type 4 linear base and the type 2 segment base times 16.
  // For example linear 0x08000000 plus segment 0x1000 (0x10000) plus 0x0010 gives 0x08010010,
  // which is index 0x10010. Without a type 4 record, address 0x100 lands at index 0x100 whatever
  // the base. Records past the image leave the range untouched, while records dropped below a base
  // with low bits set still widen it; neither adds to FileSum.
  const Case cases[] = {
      {"address 0 below a higher base",
       Lines({HexLine(0x0100, 0, four)}),
       0x08000000,
       0x100,
       0x100,
       0x103,
       {}},
      {"extended linear address",
       Lines({":020000040800F2", HexLine(0x0100, 0, four)}),
       0x08000000,
       0x100,
       0x08000100,
       0x08000103,
       {}},
      {"segment and linear bases add",
       Lines({":020000040800F2", HexLine(0, 2, {0x10, 0x00}), HexLine(0x0010, 0, four)}),
       0x08000000,
       0x10010,
       0x08010010,
       0x08010013,
       {}},
      {"last byte of the image",
       Lines({HexLine(0, 4, {0x08, 0x3F}), HexLine(0xFFFC, 0, four)}),
       0x08000000,
       0x3FFFFC,
       0x083FFFFC,
       0x083FFFFF,
       {}},
      {"beyond the image: checked, not stored",
       Lines({":020000040840B2", HexLine(0x0000, 0, four)}),
       0x08000000,
       kNowhere,
       0xFFFFFFFF,
       0,
       {}},
      {"below a base whose low bits are set: dropped",
       Lines({HexLine(0x0100, 0, four)}),
       0x00040000,
       kNowhere,
       0x100,
       0x103,
       {}},
      {"wrong checksum: stored, reported",
       Lines({":04010000010203040F"}),
       0x08000000,
       0x100,
       0x100,
       0x103,
       {{1, 4}}},
      {"type 0x0A", Lines({":0400000A01020304E8"}), 0x08000000, kNowhere, 0xFFFFFFFF, 0, {{1, 5}}},
      {"extended address with an address",
       Lines({":02000104080000F1"}),
       0x08000000,
       kNowhere,
       0xFFFFFFFF,
       0,
       {{1, 3}}},
      {"no record mark",
       Lines({"x0400000001020304F2", HexLine(0x0100, 0, four)}),
       0x08000000,
       0x100,
       0x100,
       0x103,
       {{1, 1}}},
      {"shorter than its count: nothing stored",
       Lines({":10010000010203040F"}),
       0x08000000,
       kNowhere,
       0xFFFFFFFF,
       0,
       {{1, 6}}},
      {"header cut short", Lines({":1001000"}), 0x08000000, kNowhere, 0xFFFFFFFF, 0, {{1, 6}}},
      {"end record stops the file",
       Lines({":00000001FF", HexLine(0x0100, 0, four)}),
       0x08000000,
       kNowhere,
       0xFFFFFFFF,
       0,
       {}},
      {"short lines are skipped, LF alone ends lines",
       ":0\n\n" + HexLine(0x0100, 0, four) + "\n",
       0x08000000,
       0x100,
       0x100,
       0x103,
       {}},
  };
  // Each case starts from a cleared flash and an empty report list. FileFirst 0xFFFFFFFF with
  // FileLast 0 means nothing was counted, and FileSum 10 is 1+2+3+4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    images.ClearFlashAndEep();
    bad.clear();
    const FileResult result = ReadHexFile(c.text, Target(c.base), Recorder());
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(result.FileFirst, c.first);
    EXPECT_EQ(result.FileLast, c.last);
    if (c.index == kNowhere) {
      EXPECT_TRUE(FlashErased());
      EXPECT_EQ(result.FileSum, 0u);
    } else {
      EXPECT_EQ(Flash(c.index, 4), four);
      EXPECT_EQ(result.FileSum, 10u);
    }
  }
}

TEST_F(ObjectFilesTest, HexOptionByteWindow) {
  // The type 4 record selects 0x1FFF0000, so record address 0xF800 is the option-byte address
  // 0x1FFFF800.
  const std::string text = Lines({
      ":020000041FFFDC", HexLine(0xF800, 0, {0xA5, 0x5A}),  // offset 0
      HexLine(0xF900, 0, {0x11}),                    // offset 0x100 counts as 0x00 (modulo 256)
      HexLine(0xF87E, 0, {0x21, 0x22, 0x23, 0x24}),  // runs past the 128-byte image
  });
  const FileResult result = ReadHexFile(text, Target(0x08000000), Recorder());
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(images.OptionByteImage[0], 0x11);
  EXPECT_EQ(images.OptionByteImage[1], 0x5A);
  EXPECT_EQ(images.OptionByteImage[126], 0x21);
  EXPECT_EQ(images.OptionByteImage[127], 0x22);
  // In HEX files option-byte data leaves the file range untouched. FileSum still counts each byte
  // stored, including 0xA5 that is later overwritten, but not 0x23 and 0x24 past the image.
  EXPECT_EQ(result.FileFirst, 0xFFFFFFFFu);
  EXPECT_EQ(result.FileLast, 0u);
  EXPECT_EQ(result.FileSum, 0xA5u + 0x5A + 0x11 + 0x21 + 0x22);
  EXPECT_TRUE(FlashErased());
}

TEST_F(ObjectFilesTest, StopAtABadLineKeepsWhatWasStored) {
  const std::string text =
      Lines({HexLine(0x0000, 0, {7}), ":0400000A01020304E8", HexLine(0x0010, 0, {8})});
  // With Stop the reader returns at the bad second line: the first record stays stored, the third
  // is never read, and Stopped is set.
  const FileResult result = ReadHexFile(text, Target(0x08000000), Recorder(BadLineAnswer::Stop));
  EXPECT_TRUE(result.Stopped);
  EXPECT_EQ(bad, (std::vector<BadLine>{{2, 5}}));
  EXPECT_EQ(images.FlashImage[0], 7);
  EXPECT_EQ(images.FlashImage[0x10], 0xFF);
}

TEST_F(ObjectFilesTest, SrecPlacement) {
  const Bytes four{1, 2, 3, 4};
  struct Case {
    const char* name;
    std::string text;
    std::size_t index;
    std::uint32_t first, last, sum;
    std::vector<BadLine> bad;
  };
  constexpr std::size_t kNowhere = std::string::npos;
  // With base 0x08000000, S1 and S2 addresses below it still land at their own index, and S3
  // 0x08000010 lands at index 0x10. Unlike HEX files, records past the image still count toward
  // the range and FileSum. S0 and S5 to S9 are read without a report and store nothing; S4 and a
  // non-digit type give code 2, and each count or length problem gives code 6.
  const Case cases[] = {
      {"S1 below the base", Lines({SrecLine(1, 0x0100, four)}), 0x100, 0x100, 0x103, 10, {}},
      {"S2", Lines({SrecLine(2, 0x012345, four)}), 0x12345, 0x12345, 0x12348, 10, {}},
      {"S3 at the base",
       Lines({"S00600004844521B", SrecLine(3, 0x08000010, four)}),
       0x10,
       0x08000010,
       0x08000013,
       10,
       {}},
      {"beyond the image: summed, not stored",
       Lines({SrecLine(3, 0x08400000, four)}),
       kNowhere,
       0x08400000,
       0x08400003,
       10,
       {}},
      {"S5, S6, S7, S8, S9 carry no data",
       Lines({"S5030001FB", "S6040100FFFB", "S70508000000F2", "S804000000FB", "S9030000FC"}),
       kNowhere,
       0xFFFFFFFF,
       0,
       0,
       {}},
      {"S4 and a non-digit type",
       Lines({"S4030000FC", "SX030000FC"}),
       kNowhere,
       0xFFFFFFFF,
       0,
       0,
       {{1, 2}, {2, 2}}},
      {"no data bytes",
       Lines({"S1030000FC", "S3050800000000"}),
       kNowhere,
       0xFFFFFFFF,
       0,
       0,
       {{1, 6}, {2, 6}}},
      {"count below the address", Lines({"S1020000"}), kNowhere, 0xFFFFFFFF, 0, 0, {{1, 6}}},
      {"shorter than its count", Lines({"S1130100010203"}), kNowhere, 0xFFFFFFFF, 0, 0, {{1, 6}}},
      {"wrong checksum", Lines({"S107010001020304EE"}), 0x100, 0x100, 0x103, 10, {{1, 4}}},
      {"no record mark", Lines({":0701000001020304EE"}), kNowhere, 0xFFFFFFFF, 0, 0, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    images.ClearFlashAndEep();
    bad.clear();
    // All S-record cases use base 0x08000000.
    const FileResult result = ReadSrecFile(c.text, Target(0x08000000), Recorder());
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(result.FileFirst, c.first);
    EXPECT_EQ(result.FileLast, c.last);
    EXPECT_EQ(result.FileSum, c.sum);
    if (c.index == kNowhere) {
      EXPECT_TRUE(FlashErased());
    } else {
      EXPECT_EQ(Flash(c.index, 4), four);
    }
  }
}

TEST_F(ObjectFilesTest, SrecOptionByteWindowIsNotWrapped) {
  const std::string text =
      Lines({SrecLine(3, 0x1FFFF800, {0xA5}), SrecLine(3, 0x1FFFF900, {0x11})});
  // S-records map option bytes without wrapping, yet both option-byte addresses set FileFirst and
  // FileLast.
  const FileResult result = ReadSrecFile(text, Target(0x08000000), Recorder());
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(images.OptionByteImage[0], 0xA5);  // offset 0x100 lies beyond the image: dropped
  EXPECT_EQ(result.FileFirst, 0x1FFFF800u);
  EXPECT_EQ(result.FileLast, 0x1FFFF900u);
}

// What a load placed, judged against a chip: the bytes that reach it and those that do not,
// with where they lie, whichever way a reader left them out.
TEST_F(ObjectFilesTest, LoadCountsAgainstTheChip) {
  const Bytes four{1, 2, 3, 4};
  // flash256 has 256 KiB of flash. withData adds a 0x1000-byte data area at image index 0x80000,
  // and withOptionBytes adds option bytes.
  const ChipMemory flash256{.FlashBytes = 256 * 1024};
  const ChipMemory withData{.FlashBytes = 256 * 1024, .DataIndex = 0x80000, .DataBytes = 0x1000};
  const ChipMemory withOptionBytes{.FlashBytes = 256 * 1024, .OptionBytes = true};
  struct Case {
    const char* name;
    std::string text;
    bool srec;
    std::uint32_t base;
    ChipMemory chip;
    std::uint64_t inChip, skipped, skippedFirst, skippedLast;
  };
  // For example, "a record across the chip's end" spans 0x0803FFFE to 0x08040001. Flash of 256 KiB
  // ends at 0x0803FFFF, so 2 bytes count in the chip and 2 are skipped, from 0x08040000 to
  // 0x08040001. The option-byte case at 0x1FFFF87E splits 2 and 2 in the same way at the end of
  // the 128-byte option image.
  const Case cases[] = {
      {"all in flash", Lines({SrecLine(3, 0x08000100, four)}), true, 0x08000000, flash256, 4, 0, 0,
       0},
      {"linked for another chip: past the image",
       Lines({":020000040800F2", HexLine(0x0000, 0, four)}), false, 0x01000000, flash256, 0, 4,
       0x08000000, 0x08000003},
      {"in the image, past the chip's flash", Lines({":020000040804EE", HexLine(0x0000, 0, four)}),
       false, 0x08000000, flash256, 0, 4, 0x08040000, 0x08040003},
      {"a record across the chip's end", Lines({":020000040803EF", HexLine(0xFFFE, 0, four)}),
       false, 0x08000000, flash256, 2, 2, 0x08040000, 0x08040001},
      {"below a base with low bits set", Lines({HexLine(0x0100, 0, four)}), false, 0x00040000,
       flash256, 0, 4, 0x100, 0x103},
      {"S-record beyond the image", Lines({SrecLine(3, 0x08400000, four)}), true, 0x08000000,
       flash256, 0, 4, 0x08400000, 0x08400003},
      {"the data area counts", Lines({SrecLine(3, 0x08080000, four)}), true, 0x08000000, withData,
       4, 0, 0, 0},
      {"option bytes of a chip that has none", Lines({SrecLine(3, 0x1FFFF800, four)}), true,
       0x08000000, flash256, 0, 4, 0x1FFFF800, 0x1FFFF803},
      {"option bytes, and those past their image", Lines({SrecLine(3, 0x1FFFF87E, four)}), true,
       0x08000000, withOptionBytes, 2, 2, 0x1FFFF880, 0x1FFFF881},
      {"no data at all", Lines({":00000001FF"}), false, 0x08000000, flash256, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileResult result = c.srec ? ReadSrecFile(c.text, Target(c.base), Recorder())
                                     : ReadHexFile(c.text, Target(c.base), Recorder());
    EXPECT_TRUE(bad.empty());
    // CountLoad judges the reader's tally rather than the images, so it also sees bytes that the
    // readers dropped.
    const LoadCount count = CountLoad(result.Tally, c.chip);
    EXPECT_EQ(count.InChip, c.inChip);
    EXPECT_EQ(count.Skipped, c.skipped);
    EXPECT_EQ(count.SkippedFirst, c.skippedFirst);
    EXPECT_EQ(count.SkippedLast, c.skippedLast);
    // The tally is empty exactly when no byte was counted either way, as with a file holding only
    // the end record.
    EXPECT_EQ(result.Tally.Empty(), c.inChip + c.skipped == 0);
  }
}

// A file whose lines end at a lone CR (classic Mac tools) is read whole; CR LF counts as one
// line end, so bad lines keep their numbers.
TEST_F(ObjectFilesTest, LinesEndAtALoneCr) {
  const std::string text = HexLine(0x0000, 0, {1}) + "\r" + HexLine(0x0001, 0, {2}) + "\r\n" +
                           ":0400000A01020304E8\r" + HexLine(0x0002, 0, {3}) + "\r";
  const FileResult hex = ReadHexFile(text, Target(0x08000000), Recorder());
  EXPECT_EQ(Flash(0, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(bad, (std::vector<BadLine>{{3, 5}}));
  bad.clear();
  const FileResult srec = ReadSrecFile(
      SrecLine(1, 0x10, {7}) + "\r" + SrecLine(1, 0x11, {8}) + "\r", Target(0), Recorder());
  EXPECT_EQ(Flash(0x10, 2), (Bytes{7, 8}));
  EXPECT_TRUE(bad.empty());
  // FileLast 0x11 shows that the second S-record, after a lone CR, was read too.
  EXPECT_EQ(srec.FileLast, 0x11u);
}

// Object files are told by their whole extension; option-byte files by its first three
// characters.
TEST(ObjectKinds, ByExtension) {
  using enum ObjectKind;
  struct Case {
    const char* path;
    ObjectKind whole, firstThree;
  };
  // Matching ignores case ("HEX", "S28", "Srec"). "hexa" is known only under the first-three rule,
  // and a directory with an object extension gives Unknown.
  const Case cases[] = {
      {"ob.bin", Bin, Bin},
      {"ob.HEX", Hex, Hex},
      {"ob.hexa", Unknown, Hex},
      {"ob.s19", Srec, Srec},
      {"ob.S28", Srec, Srec},
      {"ob.s37", Srec, Srec},
      {"ob.mot", Srec, Srec},
      {"ob.Srec", Srec, Srec},
      {"ob.s4", Unknown, Unknown},
      {"ob.txt", Unknown, Unknown},
      {"dir.hex/ob", Unknown, Unknown},
      {"ob", Unknown, Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectKindOf(c.path), c.whole) << c.path;
    EXPECT_EQ(ObjectKindOf(c.path, ExtensionRule::FirstThree), c.firstThree) << c.path;
  }
}

TEST(ReadBinFile, TakesWhatFits) {
  // Ten bytes more than the image; the iota values wrap every 256 bytes because the elements are
  // uint8_t.
  Bytes file(kFlashImageSize + 10);
  std::iota(file.begin(), file.end(), 0);
  struct Case {
    std::size_t fileSize, start, count;
  };
  // Count is the smaller of the file size and the room from start to the image end. So 100 bytes
  // at kFlashImageSize - 40 store 40, and a start at the very end stores none. Sum covers only the
  // bytes stored.
  const Case cases[] = {{2 * 0x100000, 0, 2 * 0x100000},
                        {kFlashImageSize + 10, 0, kFlashImageSize},
                        {100, 16, 100},
                        {100, kFlashImageSize - 40, 40},
                        {100, kFlashImageSize, 0},
                        {0, 0, 0}};
  for (const Case& c : cases) {
    Images images;
    const BinResult r = ReadBinFile(ByteView(file).first(c.fileSize), images.FlashImage, c.start);
    EXPECT_EQ(r.Count, c.count);
    EXPECT_EQ(r.Sum, std::accumulate(file.begin(),
                                     file.begin() + static_cast<std::ptrdiff_t>(c.count), 0u));
    if (c.count > 0) {
      // Checking the last stored byte also checks that placement began at start.
      EXPECT_EQ(images.FlashImage[c.start + c.count - 1], file[c.count - 1]);
    }
  }
}

TEST(WriteObjectFiles, SmallRanges) {
  Bytes image(0x40);
  std::iota(image.begin(), image.end(), 0);
  const std::string data32 = Hex(Bytes(image.begin(), image.begin() + 32));
  std::string hex;
  // After the output come the image, base, last address and first address, as RoundTrips names
  // them. An address above 64 KiB brings a type 4 record first, and the end record closes the
  // file.
  WriteHexFile(hex, image, 0x08000000, 0x0800001F, 0x08000000);
  EXPECT_EQ(hex, ":020000040800F2\r\n:20000000" + data32 + "F0\r\n:00000001FF\r\n");

  std::string srec;
  WriteSrecFile(srec, image, 0x08000000, 0x0800001F, 0x08000000);
  // For this 32-bit address the writer uses S3 records and an S7 end record.
  EXPECT_EQ(srec, "S32508000000" + data32 + "E2\r\nS70500000000FA\r\n");

  std::string low;
  // Below 64 KiB no extended address record is written.
  WriteHexFile(low, image, 0, 0x13, 0);
  EXPECT_EQ(low,
            ":10000000000102030405060708090A0B0C0D0E0F78\r\n:0400100010111213A6\r\n"
            ":00000001FF\r\n");

  std::string s1, s2;
  // A 16-bit address gives S1 with an S9 end record; the 24-bit one below gives S2 with S8.
  WriteSrecFile(s1, image, 0x100, 0x100, 0x100);
  EXPECT_EQ(s1,
            "S1040100"
            "00FA\r\nS9030000FC\r\n");
  WriteSrecFile(s2, image, 0x10000, 0x10000, 0x10000);
  EXPECT_EQ(s2,
            "S205010000"
            "00F9\r\nS804000000FB\r\n");

  std::string bin;
  // Writes from index 2 to index 4 inclusive; a last index below the first writes nothing.
  WriteBinFile(bin, image, 2, 4);
  EXPECT_EQ(bin, std::string("\x02\x03\x04", 3));
  std::string none;
  WriteBinFile(none, image, 4, 2);
  EXPECT_TRUE(none.empty());
}

TEST(WriteObjectFiles, HexRecordsStopAtEvery64KiBBoundary) {
  Bytes image(0x20000, 0xAB);
  std::string hex;
  // The range starts 16 bytes below the 0x08010000 boundary and ends 32 bytes past it. The first
  // data record is therefore cut at 16 bytes, and a new type 4 record comes before the rest.
  WriteHexFile(hex, image, 0x08000000, 0x0801001F, 0x0800FFF0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < hex.size();) {
    const std::size_t end = hex.find("\r\n", at);
    lines.push_back(hex.substr(at, end - at));
    // Every line ends in CRLF, so the search finds an end for each one.
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], ":020000040800F2");
  EXPECT_EQ(lines[1].substr(0, 9), ":10FFF000");
  EXPECT_EQ(lines[2], ":020000040801F1");
  EXPECT_EQ(lines[3].substr(0, 9), ":20000000");
  EXPECT_EQ(lines[4], ":00000001FF");
}

// What the writers write, the readers read back to the byte, over ranges that start
// unaligned and cross 64-KiB boundaries.
TEST(WriteObjectFiles, RoundTrips) {
  // A fixed seed makes the random image the same on every run.
  std::mt19937 random(3);
  Images source;
  for (auto& b : source.FlashImage) b = static_cast<std::uint8_t>(random());
  struct Range {
    std::uint32_t base, first, last;
  };
  // The ranges cover a whole 256 KiB, unaligned starts crossing 64 KiB boundaries at two bases,
  // and 0x400000 bytes from base 0x01000000.
  const Range ranges[] = {
      {0x08000000, 0x08000000, 0x0803FFFF}, {0x08000000, 0x0800FFE7, 0x080300A1},
      {0x00000000, 0x00000003, 0x0000FFFF}, {0x00000000, 0x0000FFF1, 0x0001000E},
      {0x01000000, 0x01000000, 0x013FFFFF},
  };
  for (const Range& r : ranges) {
    for (int format = 0; format < 2; ++format) {
      SCOPED_TRACE(fmt::format("{:08X}..{:08X} as {}", r.first, r.last, format ? "S" : "HEX"));
      std::string text;
      std::string pieces;
      std::string rest;
      // The flush gets each finished piece, which must be at least kFlushSize long, and whatever
      // stays under kFlushSize remains in rest. Pieces followed by rest must equal the text
      // written in one go.
      const Flush flush = [&pieces](std::string_view piece) {
        EXPECT_GE(piece.size(), kFlushSize);
        pieces += piece;
      };
      if (format == 0) {
        WriteHexFile(text, source.FlashImage, r.base, r.last, r.first);
        WriteHexFile(rest, source.FlashImage, r.base, r.last, r.first, flush);
      } else {
        WriteSrecFile(text, source.FlashImage, r.base, r.last, r.first);
        WriteSrecFile(rest, source.FlashImage, r.base, r.last, r.first, flush);
      }
      EXPECT_LT(rest.size(), kFlushSize);
      EXPECT_TRUE(pieces + rest == text);  // written in pieces, the same text
      Images loaded;
      const LoadTarget target{loaded.FlashImage, r.base, loaded.OptionByteImage, 0x1FFFF800};
      std::size_t badLines = 0;
      const BadLineHandler count = [&](std::size_t, int) {
        ++badLines;
        return BadLineAnswer::GoOn;
      };
      const FileResult result =
          format == 0 ? ReadHexFile(text, target, count) : ReadSrecFile(text, target, count);
      EXPECT_EQ(badLines, 0u);
      EXPECT_EQ(result.FileFirst, r.first);
      EXPECT_EQ(result.FileLast, r.last);
      // from and to are the image indexes of the first byte and one past the last. The bytes just
      // outside them must still be 0xFF, so nothing was stored beyond the range.
      const std::size_t from = r.first - r.base;
      const std::size_t to = r.last - r.base + 1;
      EXPECT_TRUE(std::equal(loaded.FlashImage.begin() + static_cast<std::ptrdiff_t>(from),
                             loaded.FlashImage.begin() + static_cast<std::ptrdiff_t>(to),
                             source.FlashImage.begin() + static_cast<std::ptrdiff_t>(from)));
      if (from > 0) {
        EXPECT_EQ(loaded.FlashImage[from - 1], 0xFF);
      }
      if (to < kFlashImageSize) {
        EXPECT_EQ(loaded.FlashImage[to], 0xFF);
      }
    }
  }
}

// Files written by other common tools read back identically.
class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(11);
    // 0x30123 bytes, so each file crosses three 64 KiB boundaries.
    image.resize(0x30000 + 0x123);  // crosses 64-KiB boundaries
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    std::string error;
    ASSERT_TRUE(
        WriteFileAtomically(dir / "image.bin", std::string(image.begin(), image.end()), error))
        << error;
  }

  static bool Have(const char* tool) {
    // Asks the shell whether the tool is on the PATH, with all output discarded; exit status 0
    // means it was found.
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
  }
  void Run(const std::string& command) {
    // The tools run inside the temporary directory so they can use bare file names; a nonzero
    // status fails the test.
    ASSERT_EQ(std::system(("cd " + dir / "" + " && " + command).c_str()), 0) << command;
  }
  void ExpectReadsBack(const std::string& name, bool srec) {
    FileContents file;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(dir / name, file, error)) << error;
    const std::string_view text = file.Text();
    Images loaded;
    // Every tool is told to place the image at 0x08000000, so that is the base here.
    const LoadTarget target{loaded.FlashImage, 0x08000000, loaded.OptionByteImage, 0x1FFFF800};
    std::vector<BadLine> bad;
    const BadLineHandler record = [&](std::size_t line, int code) {
      bad.push_back({line, code});
      return BadLineAnswer::GoOn;
    };
    const FileResult r =
        srec ? ReadSrecFile(text, target, record) : ReadHexFile(text, target, record);
    EXPECT_TRUE(bad.empty()) << name << ": line " << bad.front().line << " code "
                             << bad.front().code;
    EXPECT_EQ(r.FileFirst, 0x08000000u) << name;
    EXPECT_EQ(r.FileLast, 0x08000000u + image.size() - 1) << name;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), loaded.FlashImage.begin())) << name;
    // The byte right after the image must still read 0xFF, so nothing was stored past the data.
    EXPECT_EQ(loaded.FlashImage[image.size()], 0xFF) << name;
  }

  test::TempDir dir;
  Bytes image;
};

TEST_F(ToolFiles, SrecCat) {
  if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat not installed (Debian package srecord)";
  // Each command converts the binary to HEX or S-records at offset 0x08000000; -address-length=3
  // makes srec_cat write S2 records.
  Run("srec_cat image.bin -binary -offset 0x08000000 -o image.hex -intel -line-length=76");
  Run("srec_cat image.bin -binary -offset 0x08000000 -o image.s37 -motorola");
  Run("srec_cat image.bin -binary -offset 0x08000000 -o image.s28 -motorola -address-length=3");
  ExpectReadsBack("image.hex", false);
  ExpectReadsBack("image.s37", true);
  ExpectReadsBack("image.s28", true);
}

TEST_F(ToolFiles, Objcopy) {
  if (!Have("objcopy")) GTEST_SKIP() << "objcopy not installed (Debian package binutils)";
  Run("objcopy -I binary -O ihex --change-addresses 0x08000000 image.bin image.hex");
  Run("objcopy -I binary -O srec --change-addresses 0x08000000 image.bin image.srec");
  ExpectReadsBack("image.hex", false);
  ExpectReadsBack("image.srec", true);
}

TEST_F(ToolFiles, SrecCatManyRecordsEndWithS6) {
  if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat not installed (Debian package srecord)";
  // 16-byte records over more than 1 MiB: over 65,535 data records, so the count is an S6.
  image.resize(0x110000);
  std::string error;
  ASSERT_TRUE(
      WriteFileAtomically(dir / "image.bin", std::string(image.begin(), image.end()), error));
  Run("srec_cat image.bin -binary -offset 0x08000000 -o image.s19 -motorola -line-length=46");
  FileContents file;
  ASSERT_TRUE(ReadWholeFile(dir / "image.s19", file, error));
  // The search confirms that srec_cat did write the S6 count record this test is about.
  ASSERT_NE(file.Text().find("\nS6"), std::string::npos) << "srec_cat wrote no S6 record";
  ExpectReadsBack("image.s19", true);
}

}  // namespace
}  // namespace px800::data

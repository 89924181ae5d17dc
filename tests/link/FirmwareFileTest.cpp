// The firmware file: its checks, what a good one gives, and how a bad one is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "link/FirmwareFile.hpp"

namespace px800::link {
namespace {

// Firmware bytes that come out the same on every run: byte i is the low eight bits of i * 13 + i /
// 251, so i = 2 gives 26 and i = 251 gives 3264, stored as 192. The i / 251 term keeps the pattern
// from repeating exactly every 256 bytes.
std::vector<std::uint8_t> Bytes(std::size_t size) {
  std::vector<std::uint8_t> firmware(size);
  for (std::size_t i = 0; i < size; ++i) firmware[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  return firmware;
}

// Every byte the writer asks of its source comes from an mt19937 seeded with 5. A given firmware
// and version therefore pack to the same file on each run, and the fixed offsets the cases change
// land on the same content.
std::string Pack(std::span<const std::uint8_t> firmware, std::string_view version = "V2.20") {
  std::mt19937 engine(5);
  return WriteFirmwareFile(firmware, version, [&] { return static_cast<std::uint8_t>(engine()); });
}

// The trailing sum made right again after a change before it.
void Resum(std::string& file) {
  std::uint32_t sum = 0;
  // Each byte before the final four is added as unsigned, and the 32-bit sum wraps on overflow.
  for (std::size_t i = 0; i + 4 < file.size(); ++i) sum += static_cast<std::uint8_t>(file[i]);
  // The sum is stored low byte first, so a sum of 0x00012345 becomes 45 23 01 00 in the last four
  // bytes.
  for (int i = 0; i < 4; ++i) file[file.size() - 4 + i] = static_cast<char>(sum >> (8 * i));
}

// The end value, stored XOR the header key, with a right sum.
void SetEnd(std::string& file, std::uint16_t end) {
  // The key is read low byte first from offsets 15 and 16, and the end value at offsets 17 and 18
  // is written XOR that key. With key 0x1234, an end of 0x1000 is stored as 0x0234.
  const auto key = static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[15]) |
                                              static_cast<std::uint8_t>(file[16]) << 8);
  const auto stored = static_cast<std::uint16_t>(end ^ key);
  file[17] = static_cast<char>(stored);
  file[18] = static_cast<char>(stored >> 8);
  // Without a new sum, every file changed here would be refused at its check sum and would never
  // reach the end-value check under test.
  Resum(file);
}

Firmware Read(const std::string& file) {
  // ReadFirmwareFile takes a byte span, so the string's characters are viewed as unsigned bytes in
  // place.
  return ReadFirmwareFile({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

std::string VersionOf(const Firmware& f) {
  // strnlen stops at the array's size, so a version that fills MinVersion with no zero after it is
  // still read within bounds.
  return std::string(f.MinVersion.data(), ::strnlen(f.MinVersion.data(), f.MinVersion.size()));
}

TEST(FirmwareFile, AGoodFileGivesItsFirmwareVersionAndBlocks) {
  const auto firmware = Bytes(5000);
  const Firmware f = Read(Pack(firmware));
  ASSERT_TRUE(f.Loaded) << f.Problem;
  EXPECT_EQ(VersionOf(f), "V2.20");
  EXPECT_EQ(f.Length, 5000);
  EXPECT_EQ(f.Blocks(), 3);
  // The image starts with the packed firmware byte for byte; only the first 5000 bytes are
  // compared.
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), f.Image.begin()));
}

TEST(FirmwareFile, ChecksAndRefusals) {
  const std::string good = Pack(Bytes(5000));
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool loaded;
    const char* version;  // what MinFirmwareVersion becomes
    int blocks;           // when loaded
    const char* problem;  // the start of the reason, when refused
  };
  // Changes made without Resum are caught by the check sum, while those followed by Resum get past
  // it to reach the later checks. Refusals for the marker or for the file's size leave the version
  // empty, as the table expects; refusals for the sum, the end value or a file ending early still
  // give V2.20.
  const std::vector<Case> cases{
      {"wrong marker", [](std::string& f) { f[0] ^= 1; }, false, "", 0, "its marker"},
      {"a stored 0 in the marker stands for 0",
       [](std::string& f) {
         f[3] = 0;
         Resum(f);
       },
       false, "", 0, "its marker"},
      {"version not starting with V",
       [](std::string& f) {
         // Offset 7 holds the version's first character; with anything but 'V' there, the file
         // still loads but gives an empty minimum version.
         f[7] = 'W';
         Resum(f);
       },
       true, "", 3, ""},
      {"a flipped byte in the table", [](std::string& f) { f[100] ^= 0x40; }, false, "V2.20", 0,
       "its check sum"},
      {"a flipped byte in the firmware", [](std::string& f) { f[4000] ^= 1; }, false, "V2.20", 0,
       "its check sum"},
      {"a flipped byte in the filler", [](std::string& f) { f[f.size() - 10] ^= 1; }, false,
       "V2.20", 0, "its check sum"},
      {"a flipped byte in the sum", [](std::string& f) { f.back() ^= 1; }, false, "V2.20", 0,
       "its check sum"},
      {"longer than the image", [](std::string& f) { f.resize(65537, '\0'); }, false, "", 0,
       "it holds 65537 bytes"},
      {"too short", [](std::string& f) { f.resize(4000); }, false, "", 0, "it is too short"},
      {"ends before its data", [](std::string& f) { f.resize(5000); }, false, "V2.20", 0,
       "it ends before"},
      {"end below 4096", [](std::string& f) { SetEnd(f, 4095); }, false, "V2.20", 0,
       "its end value 0x0FFF is below"},
      {"end 4096: one block", [](std::string& f) { SetEnd(f, 4096); }, true, "V2.20", 1, ""},
      {"end 0x7FFF: 28 blocks", [](std::string& f) { SetEnd(f, 0x7FFF); }, true, "V2.20", 28, ""},
      {"end for 32 blocks", [](std::string& f) { SetEnd(f, 4096 + 31 * 1024); }, true, "V2.20",
       32, ""},
      {"end for 33 blocks, past the image", [](std::string& f) { SetEnd(f, 4096 + 32 * 1024); },
       false, "V2.20", 0, "its end value 0x9000 would send 33 blocks"},
  };
  // Each case starts from its own copy of the good file, so no change carries into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = good;
    c.change(file);
    const Firmware f = Read(file);
    EXPECT_EQ(f.Loaded, c.loaded) << f.Problem;
    EXPECT_EQ(VersionOf(f), c.version);
    if (c.loaded) {
      // The end cases fit blocks = (end - 4096) / 1024 + 1, rounded down: 0x7FFF gives 28671 /
      // 1024 = 27, so 28 blocks, and 0x9000 gives 33, which is refused.
      EXPECT_EQ(f.Blocks(), c.blocks);
      EXPECT_TRUE(f.Problem.empty());
    } else {
      // rfind at position 0 can only match at the start, so this checks that Problem begins with
      // the expected text and lets the rest of the message vary.
      EXPECT_EQ(f.Problem.rfind(c.problem, 0), 0u) << f.Problem;
    }
  }
}

// The largest firmware the image holds with its header: a file of at most 65,536 bytes.
TEST(FirmwareFile, TheLargestFirmwareFits) {
  // The largest firmware, together with its header, filler and sum, must stay within
  // kFirmwareImageSize, and it needs 30 blocks.
  const std::string file = Pack(Bytes(kMaxFirmwareLength));
  EXPECT_LE(file.size(), kFirmwareImageSize);
  const Firmware f = Read(file);
  ASSERT_TRUE(f.Loaded) << f.Problem;
  EXPECT_EQ(f.Blocks(), 30);
}

}  // namespace
}  // namespace px800::link

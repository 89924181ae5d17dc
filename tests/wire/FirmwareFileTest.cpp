// The firmware file: its checks, what a good one gives, and how a bad one is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/FirmwareFiles.hpp"
#include "wire/FirmwareFile.hpp"

namespace px800::wire {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t size) {
  std::vector<std::uint8_t> firmware(size);
  for (std::size_t i = 0; i < size; ++i) firmware[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  return firmware;
}

std::string Pack(std::span<const std::uint8_t> firmware, std::string_view version = "V2.20") {
  std::mt19937 engine(5);
  return WriteFirmwareFile(firmware, version, [&] { return static_cast<std::uint8_t>(engine()); });
}

using test::SetFirmwareEnd;
const auto Resum = test::ResumFirmware;

Firmware Read(const std::string& file) {
  return ReadFirmwareFile({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

std::string VersionOf(const Firmware& f) {
  return std::string(f.MinVersion.data(), ::strnlen(f.MinVersion.data(), f.MinVersion.size()));
}

TEST(FirmwareFile, AGoodFileGivesItsFirmwareVersionAndBlocks) {
  const auto firmware = Bytes(5000);
  const Firmware f = Read(Pack(firmware));
  ASSERT_TRUE(f.Loaded) << f.Problem;
  EXPECT_EQ(VersionOf(f), "V2.20");
  EXPECT_EQ(f.Length, 5000);
  EXPECT_EQ(f.Blocks(), 3);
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
      {"end below 4096", [](std::string& f) { SetFirmwareEnd(f, 4095); }, false, "V2.20", 0,
       "its end value 0x0FFF is below"},
      {"end 4096: one block", [](std::string& f) { SetFirmwareEnd(f, 4096); }, true, "V2.20", 1,
       ""},
      {"end 0x7FFF: 28 blocks", [](std::string& f) { SetFirmwareEnd(f, 0x7FFF); }, true, "V2.20",
       28, ""},
      {"end for 32 blocks", [](std::string& f) { SetFirmwareEnd(f, 4096 + 31 * 1024); }, true,
       "V2.20", 32, ""},
      {"end for 33 blocks: the 33rd from the image's start again",
       [](std::string& f) { SetFirmwareEnd(f, 4096 + 32 * 1024); }, true, "V2.20", 33, ""},
      {"end 0xFFFF: 60 blocks", [](std::string& f) { SetFirmwareEnd(f, 0xFFFF); }, true, "V2.20",
       60, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = good;
    c.change(file);
    const Firmware f = Read(file);
    EXPECT_EQ(f.Loaded, c.loaded) << f.Problem;
    EXPECT_EQ(VersionOf(f), c.version);
    if (c.loaded) {
      EXPECT_EQ(f.Blocks(), c.blocks);
      EXPECT_TRUE(f.Problem.empty());
    } else {
      EXPECT_EQ(f.Problem.rfind(c.problem, 0), 0u) << f.Problem;
    }
  }
}

// A firmware file laid out byte by byte from the format's table, not by our writer: our reader
// takes the version, the blocks and the firmware from it, and our writer, given the same random
// bytes, writes exactly it. The marker's mask (0x6B) is shared with the units' tools.
TEST(FirmwareFile, AFileLaidOutByHandIsReadAndWrittenTheSame) {
  const std::vector<std::uint8_t> firmware = Bytes(5000);  // three 2-KiB blocks
  unsigned next = 0;
  const auto draw = [&next] { return static_cast<std::uint8_t>(next++ * 53 % 255); };
  std::string file;
  std::uint32_t sum = 0;
  const auto byte = [&](unsigned b) {
    file.push_back(static_cast<char>(b));
    sum += b & 0xFF;
  };
  for (const char c : std::string("OstFmWr")) byte(std::uint8_t(c) ^ 0x6B);
  for (const char c : std::string("V2.20\0\0\0", 8)) byte(std::uint8_t(c));
  const unsigned keyLow = draw(), keyHigh = draw();
  const unsigned key = keyLow | keyHigh << 8;
  byte(keyLow);
  byte(keyHigh);
  const auto word = [&](unsigned v) {
    byte((v ^ key) & 0xFF);
    byte((v ^ key) >> 8 & 0xFF);
  };
  word(4096 + 2 * 1024);                        // the end value: three blocks
  for (int unused = 0; unused < 2; ++unused) {  // two words the host does not use
    const unsigned low = draw();
    word(low | draw() << 8);
  }
  word(5000);  // the length
  std::vector<std::uint8_t> table(4096, 0);
  for (std::size_t i = 0; i < 3290; ++i) byte(table[i] = draw());
  // 5008 bytes: the firmware and eight erased bytes up to a multiple of 16, each four XOR the
  // table's next byte pair (the pairs four bytes apart, cyclically).
  std::vector<std::uint8_t> plain(firmware);
  plain.resize(5008, 0xFF);
  for (std::size_t at = 0, t = 0; at < plain.size(); at += 4, t = (t + 2) & 0x7FF) {
    for (std::size_t j = 0; j < 4; ++j) byte(plain[at + j] ^ table[2 * t + (j & 1)]);
  }
  for (int i = 0; i < 876; ++i) byte(draw());
  const std::uint32_t total = sum;
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(total >> (8 * i)));

  const Firmware f = Read(file);
  ASSERT_TRUE(f.Loaded) << f.Problem;
  EXPECT_EQ(VersionOf(f), "V2.20");
  EXPECT_EQ(f.Blocks(), 3);
  EXPECT_EQ(f.Length, 5000);
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), f.Image.begin()));
  next = 0;
  const std::string written = WriteFirmwareFile(firmware, "V2.20", draw);
  ASSERT_EQ(written.size(), file.size());
  EXPECT_EQ(std::mismatch(written.begin(), written.end(), file.begin()).first - written.begin(),
            static_cast<std::ptrdiff_t>(file.size()))
      << "the first byte that differs";
}

// The largest firmware the image holds with its header: a file of at most 65,536 bytes.
TEST(FirmwareFile, TheLargestFirmwareFits) {
  const std::string file = Pack(Bytes(kMaxFirmwareLength));
  EXPECT_LE(file.size(), kFirmwareImageSize);
  const Firmware f = Read(file);
  ASSERT_TRUE(f.Loaded) << f.Problem;
  EXPECT_EQ(f.Blocks(), 30);
}

}  // namespace
}  // namespace px800::wire

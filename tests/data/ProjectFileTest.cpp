#include "data/ProjectFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "data/FixedData.hpp"
#include "data/Gbk.hpp"
#include "data/LogConfig.hpp"

namespace px800::data {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Project Small() {
  Project p;
  p.ModelName = "Ostrel200NAT";
  p.ChipName = "CMT4531KCQ6";
  p.ProductName = "demo.hex";
  p.ChipSum = 0x12345678;
  p.FileSum = 0x182;
  p.FileFirst = 0x01000000;
  p.FileLast = 0x010001FF;
  p.PrjFlags = 5;
  p.FlashBytes = 4096;
  p.EepSize = 32;
  p.FlashStart = 0x01000000;
  p.EepStart = 0x08080000;
  p.HasOtp = true;
  p.OtpNibble = 9;
  p.OptionByteSum = 0x0DF2;
  for (std::size_t i = 0; i < p.Config.size(); ++i) p.Config[i] = static_cast<std::uint8_t>(i * 3);
  for (std::size_t i = 0; i < 4096; ++i) p.Flash.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
  for (std::size_t i = 0; i < 32; ++i) p.Otp.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return p;
}

RandomByte Seeded(unsigned seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] { return static_cast<std::uint8_t>((*engine)() % 255); };
}

void ExpectSame(const Project& a, const Project& b) {
  EXPECT_EQ(a.ChipName, b.ChipName);
  EXPECT_EQ(a.ProductName, b.ProductName);
  EXPECT_EQ(a.ModelName, b.ModelName);
  EXPECT_EQ(a.ChipSum, b.ChipSum);
  EXPECT_EQ(a.FileLast, b.FileLast);
  EXPECT_EQ(a.PrjFlags, b.PrjFlags);
  EXPECT_EQ(a.FlashBytes, b.FlashBytes);
  EXPECT_EQ(a.HasOtp, b.HasOtp);
  EXPECT_EQ(a.OtpNibble, b.OtpNibble);
  EXPECT_EQ(a.OptionByteSum, b.OptionByteSum);
  EXPECT_EQ(a.Config, b.Config);
  EXPECT_EQ(a.Flash, b.Flash);
  EXPECT_EQ(a.Otp, b.Otp);
}

// Two saves of one job differ byte for byte (pad and keys are random) and load the same; a
// 4-KiB flash section holds four keys after the first.
TEST(ProjectFile, SavesDifferAndLoadTheSame) {
  const Project p = Small();
  const std::string one = WriteProject(p, Seeded(1));
  const std::string two = WriteProject(p, Seeded(2));
  EXPECT_NE(one, two);
  constexpr std::size_t kFixed = 354 + 2049 + 3 + 1 + 1024 + 3 + 1 + 3 + 2 + 1 + 4 + 256;
  EXPECT_EQ(one.size(), kFixed + 4096 + 4 + 32);
  for (const std::string* file : {&one, &two}) {
    const ProjectRead read = ReadProject(Bytes(*file));
    ASSERT_EQ(read.Code, kProjectOk);
    ExpectSame(read.Contents, p);
  }
  EXPECT_EQ(ProjectResultText(kProjectOk), "Project File Open Success!");
}

// A project whose OTP data is shorter than its data-area size (read from a file whose section
// was shorter) saves a whole section, the missing bytes erased, not a file that reads broken.
TEST(ProjectFile, ShortOtpDataIsSavedErased) {
  Project p = Small();
  p.Otp.resize(20);
  const ProjectRead read = ReadProject(Bytes(WriteProject(p, Seeded(4))));
  ASSERT_EQ(read.Code, kProjectOk);
  ASSERT_EQ(read.Contents.Otp.size(), 32u);
  EXPECT_TRUE(std::equal(p.Otp.begin(), p.Otp.end(), read.Contents.Otp.begin()));
  EXPECT_EQ(read.Contents.Otp[20], 0xFF);
  EXPECT_EQ(read.Contents.Otp[31], 0xFF);
}

// Every single byte changed between the format byte and the sum, and a file cut short, is a
// broken file; a file that does not start "Vantor" is no project at all.
TEST(ProjectFile, AnyChangeIsCorruption) {
  const std::string file = WriteProject(Small(), Seeded(3));
  const std::size_t sumField = file.size() - 256 - 4;
  for (std::size_t at = 6; at < sumField; ++at) {
    std::string broken = file;
    broken[at] = static_cast<char>(broken[at] ^ 0x01);
    const ProjectRead read = ReadProject(Bytes(broken));
    ASSERT_NE(read.Code, kProjectOk) << at;
    ASSERT_EQ(ProjectResultText(read.Code), "Project File Data Has Been Corrupted!") << at;
  }
  for (const std::size_t length : {std::size_t{10}, std::size_t{3000}, sumField + 2}) {
    EXPECT_EQ(ReadProject(Bytes(file.substr(0, length))).Code, kProjectBadSum) << length;
  }
  std::string other = file;
  other[0] = 'v';
  EXPECT_EQ(ReadProject(Bytes(other)).Code, kProjectNotVantor);
  EXPECT_EQ(ProjectResultText(kProjectNotVantor), "Not Valid Vantor Project File!");
}

// A project laid out byte by byte from the format's table, not by our writer: our reader takes
// every field from it, and our writer, given the same random bytes, writes exactly it. The text
// mask and the three tag masks are the format's constants.
TEST(ProjectFile, AFileLaidOutByHandIsReadAndWrittenTheSame) {
  Project p = Small();
  p.FlashBytes = 2048;  // a key after each KiB of flash, the last one too
  p.Flash.resize(p.FlashBytes, 0x3C);
  p.EepSize = 1030;  // and after the OTP section's first KiB
  p.Otp.resize(p.EepSize, 0xC3);
  p.CountLimit = 777;
  p.ChipChecksum = 0x1111;
  p.FlashCrc = 0x2222;
  p.OtpSum = 0x3333;
  p.OtpCrc = 0x4444;
  p.OptionByteChecksum = 0x6666;

  // The "random" bytes, 0 to 254, in the order the layout takes them: the pad first, then
  // each section's keys, then the filler.
  unsigned next = 0;
  const auto draw = [&next] { return static_cast<std::uint8_t>(next++ * 37 % 255); };
  std::string file;
  std::uint32_t sum = 0;
  const auto byte = [&](unsigned b) {
    file.push_back(static_cast<char>(b));
    sum += b & 0xFF;
  };
  const auto u16 = [&](unsigned v) {
    byte(v & 0xFF);
    byte(v >> 8 & 0xFF);
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto zeros = [&](int n) {
    for (int i = 0; i < n; ++i) byte(0);
  };
  const auto text = [&](const std::string& t, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) byte(i < t.size() ? std::uint8_t(t[i]) ^ 0x17 : 0);
  };
  const auto tag = [&](const char* t, unsigned mask) {
    for (int i = 0; i < 3; ++i) byte(std::uint8_t(t[i]) ^ mask);
  };
  for (const char c : std::string("Vantor")) byte(std::uint8_t(c));
  byte(2);  // the format
  byte(26);
  text("Ostrel200NAT", 16);
  text("CMT4531KCQ6", 20);
  text("demo.hex", 48);
  zeros(32);
  u32(0x12345678);  // the chip's sum, the file's sum, a reserved word
  u32(0x182);
  u32(0);
  zeros(20);
  u32(777);
  u32(0x01000000);  // the file's first and last addresses
  u32(0x010001FF);
  zeros(88);
  byte(5);  // decimal and big-endian serial numbers
  byte(0);
  u32(2048);
  u16(1030);
  zeros(16);
  u32(0x01000000);
  u32(0x08080000);
  u32(0x1FFFF800);
  zeros(12);
  byte(0);
  byte(0x80 | 9);  // OTP, and the four-bit value carried through
  for (const unsigned v : {0x1111, 0x2222, 0x3333, 0x4444, 0x0DF2, 0x6666}) u32(v);
  zeros(24);
  ASSERT_EQ(file.size(), 354u);
  std::vector<std::uint8_t> pad(2049);
  for (std::uint8_t& b : pad) byte(b = draw());
  const auto masked = [&](std::span<const std::uint8_t> data, bool keyAfterEvery1024) {
    std::uint8_t key = draw();
    byte(key);
    for (std::size_t i = 0; i < data.size(); ++i) {
      byte(data[i] ^ pad[i % 1024] ^ key);
      if (keyAfterEvery1024 && i % 1024 == 1023) byte(key = draw());
    }
  };
  tag("CFG", 0x1B);
  masked(p.Config, false);
  tag("MFM", 0x1D);
  masked(p.Flash, true);
  tag("EEP", 0x1E);
  u16(1030);
  masked(p.Otp, true);
  const std::uint32_t total = sum;
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(total >> (8 * i)));
  for (int i = 0; i < 256; ++i) file.push_back(static_cast<char>(draw()));

  const ProjectRead read = ReadProject(Bytes(file));
  ASSERT_EQ(read.Code, kProjectOk);
  Project expected = p;
  expected.CountLimit = 0;  // not read back from the file
  EXPECT_TRUE(read.Contents == expected);
  ExpectSame(read.Contents, p);
  next = 0;
  const std::string written = WriteProject(p, draw);
  ASSERT_EQ(written.size(), file.size());
  EXPECT_EQ(std::mismatch(written.begin(), written.end(), file.begin()).first - written.begin(),
            static_cast<std::ptrdiff_t>(file.size()))
      << "the first byte that differs";
}

TEST(ProjectFile, ModelNames) {
  EXPECT_EQ(ModelNameOf(26), "Ostrel200NAT");
  EXPECT_EQ(ModelNameOf(44), "Ostrel200MG");
  EXPECT_EQ(ModelNameOf(100), "Ostrel200XXX");
}

TEST(Gbk, NamesInTheUnitsCodePage) {
  const std::string chinese = "测试产品";  // four characters, two GBK bytes each
  const std::string gbk = ToGbk(chinese, 48);
  EXPECT_EQ(gbk.size(), 8u);
  EXPECT_EQ(FromGbk(gbk), chinese);
  EXPECT_EQ(ToGbk(chinese, 7).size(), 6u);  // cut before half a character
  EXPECT_EQ(FromGbk(ToGbk(chinese, 7)), "测试产");
  EXPECT_EQ(ToGbk("a€b😀", 10), "a\x80\x62?");  // the euro sign is in GBK's 0x80, an emoji is not
  EXPECT_EQ(ToGbk("x\xFFy", 10), "x?y");       // not UTF-8
  EXPECT_EQ(FromGbk("A\xFF"), "A?");
}

// GBK's user-defined codes name no character: they are refused both ways, as iconv refuses
// them, though Windows' code page 936 maps them to private-use characters.
TEST(Gbk, UserDefinedCodesAreRefused) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string gbk;
  };
  const Case toGbk[] = {
      {"the first private-use character", "a\uE000b", "a?b"},
      {"one of the last that code page 936 maps", "\uE864", "?"},
      {"the one it maps to the byte 0xFF", "\uF8F5", "?"},
      {"a character of GBK beside them", "\u9F98", "\xFD\x93"},
  };
  for (const Case& c : toGbk) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToGbk(c.utf8, 8), c.gbk);
    EXPECT_EQ(ToGbkWhole(c.utf8).Unconvertible.empty(), c.gbk.find('?') == std::string::npos);
  }
  const Case fromGbk[] = {
      {"one of A140 to A7A0", "?@", "\xA1\x40"},
      {"one of AAA1 to AFFE", "??", "\xAA\xA1"},
      {"one of F8A1 to FEFE", "??", "\xFE\xFE"},
      {"a character beside them", "\u554A", "\xB0\xA1"},
  };
  for (const Case& c : fromGbk) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromGbk(c.gbk), c.utf8);
  }
}

TEST(LogConfig, ReadAndWritten) {
  struct Case {
    const char* name;
    std::string text;
    bool taken;
    LogConfig expected;
  };
  const Case cases[] = {
      {"system", "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n", true, {}},
      {"customer, append, empty name",
       "[ConfigLog]\nDnLog\nCustomer\nCusDef2\nSpcFile=\n[EndCfg]\n",
       true,
       {false, 1, 2, "", true}},
      {"a later line wins, nothing after the end",
       "[ConfigLog]\nCustomer\nSystem\n[EndCfg]\nDnLog\n",
       true,
       {}},
      {"lower-case header", "[configlog]\nDnLog\n", false, {}},
      {"empty", "", false, {}},
      {"no record",
       "[ConfigLog]\nEnLog\nSystem\nNoRecord\n[EndCfg]\n",
       true,
       {true, 0, 0, "VizEDUv2021.uva", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogConfig config;
    EXPECT_EQ(ParseLogConfig(c.text, config), c.taken);
    EXPECT_EQ(config.Enabled, c.expected.Enabled);
    EXPECT_EQ(config.Mode, c.expected.Mode);
    EXPECT_EQ(config.CustomerMode, c.expected.CustomerMode);
    EXPECT_EQ(config.FileName, c.expected.FileName);
    EXPECT_EQ(config.Record, c.expected.Record);
    LogConfig back;
    ParseLogConfig(FormatLogConfig(config), back);
    EXPECT_EQ(FormatLogConfig(back), FormatLogConfig(config));
  }
  EXPECT_EQ(FormatLogConfig({}), "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n");
  EXPECT_EQ(FormatLogConfig({true, 1, 0, "", true}),
            "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef0\r\nSpcFile=\r\n[EndCfg]\r\n");
}

// Text goes into the chip in GBK, as the chips' names do; a character GBK has no form for is
// named and nothing is given.
TEST(FixedData, HexTokensAndText) {
  struct Case {
    const char* text;
    bool hex;
    std::vector<std::uint8_t> bytes;
    const char* unconvertible;
  };
  const Case cases[] = {
      {"12 34 56", true, {0x12, 0x34}, ""},
      {"12 34 56 ", true, {0x12, 0x34, 0x56}, ""},
      {"1234 ", true, {0x34}, ""},
      {"  zz 1g ", true, {0x00, 0x10}, ""},
      {"", true, {}, ""},
      {"ab1", false, {0x41, 0x42, 0x31}, ""},
      {"批号a", false, {0xC5, 0xFA, 0xBA, 0xC5, 0x41}, ""},
      {"A😀B", false, {}, "😀"},
  };
  for (const Case& c : cases) {
    const FixedData data = FixedDataBytes(c.text, c.hex);
    EXPECT_EQ(data.Bytes, c.bytes) << c.text;
    EXPECT_EQ(data.Unconvertible, c.unconvertible) << c.text;
  }
}

}  // namespace
}  // namespace px800::data

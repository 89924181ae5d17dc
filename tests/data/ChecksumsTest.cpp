#include "data/Checksums.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string_view>
#include <vector>

namespace px800::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The check value rule, one byte at a time, as the units compute it.
std::uint16_t PlainCrc16(const std::uint8_t* p, std::size_t n) {
  std::uint16_t r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t mask = (r & 1) ? 0x4A12 : 0;
    r = static_cast<std::uint16_t>((r >> 1) ^ p[i] ^ mask);
  }
  return r;
}

TEST(DataChecks, WorkedValuesAndGuards) {
  const Bytes abc{'a', 'b', 'c'};
  struct Case {
    std::uint32_t first, last;
    std::uint16_t crc;
    std::uint32_t sum;
  };
  const Case cases[] = {
      {0, 2, 0x2543, 0x126}, {0, 0, 0x0061, 0x61}, {1, 1, 0x0062, 0x62}, {2, 1, 0, 0},  // inverted
      {0, 3, 0, 0},          // past the end of the buffer
      {0, 0x1000000, 0, 0},  // above 0xFFFFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataCrc16(abc, c.first, c.last), c.crc) << c.first << ".." << c.last;
    EXPECT_EQ(DataSum32(abc, c.first, c.last), c.sum) << c.first << ".." << c.last;
  }
  const Bytes ff(0x10000, 0xFF);
  EXPECT_EQ(DataSum32(ff, 0, 0xFFFF), 0xFF0000u);
  // The CRC-32 everyone checks against, whole and in two runs of unequal length.
  const std::string_view nine = "123456789";
  const Bytes digits(nine.begin(), nine.end());
  EXPECT_EQ(Crc32(digits), 0xCBF43926u);
  EXPECT_EQ(Crc32(std::span(digits).subspan(5), Crc32(std::span(digits).first(5))), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

// A flash image's range goes in interleaved parts: every way it splits gives the plain value.
TEST(DataChecks, LargeRangesGiveThePlainCheckValue) {
  std::mt19937 random(46);
  Bytes image(std::size_t{1} << 20);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  for (const std::size_t length :
       {std::size_t{4095}, std::size_t{4096}, std::size_t{4103}, std::size_t{65535},
        std::size_t{65536}, std::size_t{65541}, image.size() - 3, image.size()}) {
    EXPECT_EQ(Crc16(std::span(image).first(length)), PlainCrc16(image.data(), length)) << length;
  }
}

// A chip's own bytes (its serial number) change a few bytes of a large range: the check value
// worked out from the old one and the changes equals the one over the changed range, wherever
// the change lies (first byte, last byte, cut by the range's end).
TEST(DataChecks, CheckValueOfAChangedRangeFromTheOldOne) {
  std::mt19937 random(7);
  Bytes image(300 * 1024);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  const std::uint16_t old = Crc16(image);
  struct Case {
    std::size_t offset;
    Bytes bytes;
  };
  for (const Case& c :
       {Case{0, {1, 2, 3, 4}}, Case{0xFFF0, {0xDE, 0xAD}}, Case{image.size() - 1, {0x55}},
        Case{image.size() - 2, {9, 9, 9, 9}}, Case{image.size(), {7}}}) {
    Bytes changed = image;
    Bytes changes;
    for (std::size_t k = 0; k < c.bytes.size() && c.offset + k < image.size(); ++k) {
      changes.push_back(image[c.offset + k] ^ c.bytes[k]);
      changed[c.offset + k] = c.bytes[k];
    }
    changes.resize(c.bytes.size());  // the part past the range is left out by the function
    EXPECT_EQ(Crc16Changed(old, image.size(), c.offset, changes), Crc16(changed)) << c.offset;
  }
}

TEST(DataChecks, FastLoopsEqualThePlainRulesForEveryLengthAndAlignment) {
  std::mt19937 random(20261212);
  Bytes buffer(4200 + 16);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length <= 300; ++length) {
      const std::span<const std::uint8_t> bytes(buffer.data() + offset, length);
      ASSERT_EQ(Crc16(bytes), PlainCrc16(bytes.data(), length))
          << "offset " << offset << " length " << length;
      if (length > 0) {
        const auto last = static_cast<std::uint32_t>(offset + length - 1);
        ASSERT_EQ(DataSum32(buffer, static_cast<std::uint32_t>(offset), last),
                  std::accumulate(bytes.begin(), bytes.end(), 0u))
            << "offset " << offset << " length " << length;
      }
    }
    const std::span<const std::uint8_t> frame(buffer.data() + offset, 4170);
    ASSERT_EQ(Crc16(frame), PlainCrc16(frame.data(), frame.size()));
    ASSERT_EQ(Crc16(frame.first(4096)), PlainCrc16(frame.data(), 4096));
    ASSERT_EQ(DataSum32(buffer, static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(offset + 4169)),
              std::accumulate(frame.begin(), frame.end(), 0u));
  }
}

}  // namespace
}  // namespace px800::data

/*
 * Reads and writes the fields of the option-byte image as value and complement pairs for three
 * chip layouts. LayoutOf picks the layout from the target's family, and Rdp2Index and User2Index
 * give the indexes that differ between layouts. LevelOf, SetLevel and LevelBytes combine those
 * indexes with the RDP byte at index 0. SetDefaultOptionBytes builds the starting image, the sums
 * cover its first 24 bytes, and the line builders format it for the log.
 */
#include "optionbytes/OptionBytes.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "optionbytes/texts.hpp"

namespace px800::optionbytes {
namespace {

constexpr std::uint8_t kM0Family = 0x20;
constexpr std::size_t kN32xUser2 = 18;

struct LevelBytesOf {
  std::uint8_t Rdp;
  std::uint8_t Rdp2;
};
// Indexed by Level's value, so the enum order L0, L1, L2 must match these entries, each RDP then
// RDP2.
constexpr std::array<LevelBytesOf, 3> kLevels{{{0xA5, 0xFF}, {0x00, 0xFF}, {0xCC, 0x33}}};

std::string ByteList(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text += fmt::format("{:02X} ", b);
  return text;
}

}  // namespace

Layout LayoutOf(const data::TargetInfo& target) {
  if (target.ChipFamily == kM0Family) return Layout::M0;
  return target.IsG43xFamily ? Layout::G43x : Layout::N32x;
}

std::size_t Rdp2Index(Layout layout) {
  return layout == Layout::G43x ? 12 : 16;
}

std::size_t User2Index(Layout layout) {
  switch (layout) {
    case Layout::N32x:
      return kN32xUser2;
    case Layout::G43x:
      return 14;
    case Layout::M0:
      break;
  }
  return 0;
}

void SetValue(Image& image, std::size_t index, std::uint8_t value) {
  image[index] = value;
  image[index + 1] = static_cast<std::uint8_t>(~value);
}

Level LevelOf(const Image& image, Layout layout) {
  if (image[kRdp] == kLevels[0].Rdp) return Level::L0;
  if (image[Rdp2Index(layout)] == kLevels[2].Rdp2) return Level::L2;
  return Level::L1;
}

void SetLevel(Image& image, Layout layout, Level level) {
  // For L2 this writes 0xCC and 0x33 at indexes 0 and 1, then 0x33 and 0xCC at the RDP2 index and
  // the one after it.
  const LevelBytesOf bytes = kLevels[static_cast<std::size_t>(level)];
  SetValue(image, kRdp, bytes.Rdp);
  SetValue(image, Rdp2Index(layout), bytes.Rdp2);
}

std::string LevelBytes(const Image& image, Layout layout) {
  return fmt::format("0x{:02X}/0x{:02X}", image[kRdp], image[Rdp2Index(layout)]);
}

void SetDefaultOptionBytes(Image& image, data::TargetInfo& target) {
  image.fill(0xFF);
  target.FlashStart = 0x08000000;
  // For example, 512 KB gives 0x80000 + 0x07FFFFFF = 0x0807FFFF.
  target.FlashEnd = target.FlashSizeKB * 1024u + 0x07FFFFFF;
  target.EepStart = 0x08080000;
  target.EepEnd = 0x08080FFF;
  image[0] = 0xA5;
  image[1] = 0x5A;
  // Each erased value 0xFF at 2, 4, ..., 16 gets its complement 0x00 at 3, 5, ..., 17.
  for (std::size_t i = 2; i <= 16; i += 2) image[i + 1] = static_cast<std::uint8_t>(~image[i]);
  if (target.ChipFamily != kM0Family) {
    // USER2 of the N32x layout: every boot bit 1, brown-out level 0.
    SetValue(image, kN32xUser2, 0x8F);
  } else if (target.IsG43xFamily) {
    // This branch is reached only for an M0-family target flagged G43x. It sets indexes 16 to 19
    // back to 0xFF, including the complement the loop wrote at 17.
    std::fill(image.begin() + 16, image.begin() + 20, 0xFF);
  }
}

Sums ComputeOptionByteChecksum(std::span<const std::uint8_t> image) {
  const auto first = image.first(std::min(image.size(), kSummedBytes));
  // The sum is kept as unsigned and then cut to 16 bits. For example, 24 bytes of 0xFF give 6120 =
  // 0x17E8, and the checksum is 0xE817.
  const auto sum = static_cast<std::uint16_t>(std::accumulate(first.begin(), first.end(), 0u));
  return {sum, static_cast<std::uint16_t>(sum ^ 0xFFFF)};
}

std::string SettingLine(const Image& image) {
  std::string values;
  for (std::size_t i = 0; i <= 16; i += 2) values += fmt::format("{:02X} ", image[i]);
  return std::string(texts::kSettingLine) + values;
}

std::string BufferLine(const Image& image, std::size_t count) {
  return std::string(texts::kBufferLine) +
         ByteList(std::span(image).first(std::min(count, image.size())));
}

std::vector<std::uint8_t> ReadValues(std::span<const std::uint8_t> image, std::size_t count) {
  std::vector<std::uint8_t> values;
  // A count of 16 gives the values at 0, 2, ..., 14. An odd count drops its last byte, and the end
  // of the image stops the loop early.
  for (std::size_t i = 0; i < count / 2 && 2 * i < image.size(); ++i) {
    values.push_back(image[2 * i]);
  }
  return values;
}

bool DiffersFromErased(const Image& image) {
  // Only the values are checked, not the complements or RDP2.
  if (image[kRdp] != kLevels[0].Rdp) return true;
  for (std::size_t i = 2; i <= 14; i += 2) {
    if (image[i] != 0xFF) return true;
  }
  return false;
}

}  // namespace px800::optionbytes

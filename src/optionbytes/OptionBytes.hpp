#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/TargetInfo.hpp"

namespace px800::optionbytes {

// The option-byte image of a chip: 128 bytes, index i for the chip byte at
// OptionByteAddress + i, in pairs of a field's value and its complement.
inline constexpr std::size_t kImageSize = 128;
using Image = std::array<std::uint8_t, kImageSize>;

// Value indexes every layout shares; the complement follows each.
inline constexpr std::size_t kRdp = 0;
inline constexpr std::size_t kUser = 2;
inline constexpr std::size_t kData0 = 4;
inline constexpr std::size_t kData1 = 6;
inline constexpr std::size_t kWrp0 = 8;
inline constexpr std::size_t kWrp1 = 10;
inline constexpr std::size_t kWrp2 = 12;  // N32x only
inline constexpr std::size_t kWrp3 = 14;  // N32x only
// The bytes the sums cover.
inline constexpr std::size_t kSummedBytes = 24;

// Where the fields lie: N32G45x, N32G4FR, N32L4xx and N32WB (N32x), N32G43x (G43x), N32G0xx
// (M0).
enum class Layout { N32x, G43x, M0 };
Layout LayoutOf(const data::TargetInfo& target);
std::size_t Rdp2Index(Layout layout);   // the second read-protection byte
std::size_t User2Index(Layout layout);  // 0 when the layout has none

// Read protection: L0 none, L1 reversible, L2 irreversible.
enum class Level { L0, L1, L2 };
// RDP 0xA5 is L0, else RDP2 0x33 is L2, else L1.
Level LevelOf(const Image& image, Layout layout);
void SetLevel(Image& image, Layout layout, Level level);
// "0xA5/0xFF": RDP and RDP2.
std::string LevelBytes(const Image& image, Layout layout);

// A field's value and, at the next index, its complement.
void SetValue(Image& image, std::size_t index, std::uint8_t value);

// The family defaults (level L0, every other field erased), and the address defaults of the
// chip that go with them.
void SetDefaultOptionBytes(Image& image, data::TargetInfo& target);

// The 16-bit sum of the first 24 bytes, and its complement: the units check both.
struct Sums {
  std::uint16_t Sum = 0;
  std::uint16_t Checksum = 0;
};
Sums ComputeOptionByteChecksum(std::span<const std::uint8_t> image);

// The two lines the window logs: the nine value bytes at 0, 2, ..., 16, and the chip's
// count bytes as they stand.
std::string SettingLine(const Image& image);
std::string BufferLine(const Image& image, std::size_t count);
// The values of an image a unit read (value and complement pairs), as many as the chip has.
std::vector<std::uint8_t> ReadValues(std::span<const std::uint8_t> image, std::size_t count);

// Whether the image asks for programming: a level other than L0, or a USER, Data or WRP value
// other than erased.
bool DiffersFromErased(const Image& image);

}  // namespace px800::optionbytes

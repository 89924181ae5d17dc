#pragma once

// Shared by the HEX and S-record fuzz targets. Input: four bytes of base address
// (little-endian), one byte that decides how bad lines are answered, then the file's text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/Images.hpp"
#include "data/LoadTally.hpp"
#include "data/ObjectFiles.hpp"

namespace px800::fuzz {

template <typename Reader>
int ReadObjectFile(const std::uint8_t* data, std::size_t size, Reader read) {
  if (size < 5) return 0;
  static data::Images images;  // 4 MiB: made once, reused by every input
  const std::uint32_t base = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                             static_cast<std::uint32_t>(data[3]) << 24;
  const std::uint8_t answers = data[4];
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
  const data::LoadTarget target{images.FlashImage, base, images.OptionByteImage, 0x1FFFF800};
  std::size_t asked = 0;
  const data::BadLineHandler onBadLine = [&](std::size_t line, int code) {
    if (line == 0 || code < 1 || code > 6) __builtin_trap();
    return (answers >> (asked++ % 8)) & 1 ? data::BadLineAnswer::Stop : data::BadLineAnswer::GoOn;
  };
  const data::FileResult result = read(text, target, onBadLine);
  if (result.BadLines != asked) __builtin_trap();
  // Judged against a chip, every byte the reader placed is counted once: in it, or not.
  const data::LoadTally& tally = result.Tally;
  std::uint64_t placed = tally.OptionByteCount() + tally.DroppedCount();
  for (const auto& run : tally.Runs()) placed += run.Count;
  const data::ChipMemory chip{.FlashBytes = std::uint64_t{data[1]} * 4096,
                              .DataIndex = std::uint64_t{data[2]} * 4096,
                              .DataBytes = (std::uint64_t{data[3]} & 0x1F) * 256,
                              .OptionBytes = (answers & 1) != 0};
  const data::LoadCount count = data::CountLoad(tally, chip);
  if (count.InChip + count.Skipped != placed) __builtin_trap();
  if (count.Skipped > 0 && count.SkippedFirst > count.SkippedLast) __builtin_trap();
  return 0;
}

}  // namespace px800::fuzz

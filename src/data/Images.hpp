#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/JobSettings.hpp"
#include "data/LargeBuffer.hpp"
#include "data/TargetInfo.hpp"

namespace px800::data {

inline constexpr std::size_t kFlashImageSize =
    std::size_t{4} * 1024 * 1024;  // index = address - FlashStart
inline constexpr std::size_t kEepImageSize = 4096;
inline constexpr std::size_t kOptionByteImageSize = 128;
inline constexpr std::uint8_t kErased = 0xFF;

// The data to be programmed: main flash, the data area, the option bytes.
struct Images {
  Images() { EepImage.fill(kErased); }  // the flash image is made erased

  // As before a fresh object-file load: everything erased. The option bytes stay.
  void ClearFlashAndEep();

  using FlashBuffer = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;
  FlashBuffer FlashImage = FlashBuffer(kFlashImageSize, kErased);
  std::array<std::uint8_t, kEepImageSize> EepImage{};
  std::array<std::uint8_t, kOptionByteImageSize> OptionByteImage{};
};

// Sets FlashEnd and UsedFlashKB from the flash image: the end of the last 4-KiB block that
// holds a byte other than 0xFF, never less than the first 4 KiB. The scan starts at the end
// of the chip's flash, or of the image when the chip claims more.
void TrimFlashEnd(TargetInfo& target, JobSettings& job, const Images& images);

}  // namespace px800::data

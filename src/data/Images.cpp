/*
 * Resets the flash and data-area images to erased, and finds where programmed flash ends by
 * scanning down from the chip's flash size for the last non-erased byte, rounding up to a 4-KiB
 * block.
 */
#include "data/Images.hpp"

#include <algorithm>
#include <cstring>

namespace px800::data {

void Images::ClearFlashAndEep() {
  std::fill(FlashImage.begin(), FlashImage.end(), kErased);
  EepImage.fill(kErased);
}

void TrimFlashEnd(TargetInfo& target, JobSettings& job, const Images& images) {
  constexpr std::size_t kBlock = 0x1000;
  const std::size_t size =
      std::min<std::size_t>(std::max<std::size_t>(target.FlashSizeKB, 4) * 1024, kFlashImageSize);
  const std::uint8_t* image = images.FlashImage.data();
  std::size_t i = size - 1;
  // Erased flash is skipped eight bytes at a time while whole words lie above the first block.
  constexpr std::uint64_t kErasedWord = ~std::uint64_t{0};
  while (i >= kBlock + 7 && (i + 1) % 8 == 0) {
    std::uint64_t word;
    std::memcpy(&word, image + i - 7, sizeof word);
    if (word != kErasedWord) break;
    i -= 8;
  }
  while (i >= kBlock && image[i] == kErased) --i;
  // Rounds up to the end of a block: a last used byte at 0x1234 gives end 0x1FFF and UsedFlashKB
  // 8.
  const std::size_t end = i | (kBlock - 1);
  job.UsedFlashKB = static_cast<std::uint16_t>((end + 1) / 1024);
  target.FlashEnd = target.FlashStart + static_cast<std::uint32_t>(end);
}

}  // namespace px800::data

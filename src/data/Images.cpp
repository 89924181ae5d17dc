#include "data/Images.hpp"

#include <algorithm>

namespace px800::data {

void Images::ClearFlashAndEep() {
  std::fill(FlashImage.begin(), FlashImage.end(), kErased);
  EepImage.fill(kErased);
}

void TrimFlashEnd(TargetInfo& target, JobSettings& job, const Images& images) {
  constexpr std::size_t kBlock = 0x1000;
  const std::size_t size =
      std::min<std::size_t>(std::max<std::size_t>(target.FlashSizeKB, 4) * 1024, kFlashImageSize);
  std::size_t i = size - 1;
  while (i >= kBlock && images.FlashImage[i] == kErased) --i;
  const std::size_t end = i | (kBlock - 1);
  job.UsedFlashKB = static_cast<std::uint16_t>((end + 1) / 1024);
  target.FlashEnd = target.FlashStart + static_cast<std::uint32_t>(end);
}

}  // namespace px800::data

/*
 * Builds and applies one chip's own bytes over the job's flash image: MakeChipBytes works out the
 * check values with the spans in place, and Overlay lays the spans over each block a channel sends
 * or verifies.
 */
#include "link/ChipBytes.hpp"

#include <algorithm>

#include "data/Checksums.hpp"

namespace px800::link {

bool ChipBytes::Overlay(std::span<std::uint8_t> out, std::size_t offset) const {
  bool any = false;
  for (const Span& span : Spans) {
    // The overlap of a span with the window [offset, offset + out.size()); an empty overlap skips
    // the span.
    const std::size_t from = std::max(span.Offset, offset);
    const std::size_t to = std::min(span.Offset + span.Bytes.size(), offset + out.size());
    if (from >= to) continue;
    std::copy(span.Bytes.begin() + static_cast<std::ptrdiff_t>(from - span.Offset),
              span.Bytes.begin() + static_cast<std::ptrdiff_t>(to - span.Offset),
              out.begin() + static_cast<std::ptrdiff_t>(from - offset));
    any = true;
  }
  return any;
}

ChipBytes MakeChipBytes(std::vector<ChipBytes::Span> spans, std::span<const std::uint8_t> image,
                        std::size_t rangeLength, std::uint16_t flashCrc, std::uint32_t chipSum) {
  ChipBytes chip{.Spans = std::move(spans), .FlashCrc = flashCrc, .ChipSum = chipSum};
  // Only bytes inside both the range and the image change the check values; span bytes past
  // rangeLength are left out of them.
  rangeLength = std::min(rangeLength, image.size());
  for (const ChipBytes::Span& span : chip.Spans) {
    std::vector<std::uint8_t> changes;
    for (std::size_t k = 0; k < span.Bytes.size() && span.Offset + k < rangeLength; ++k) {
      const std::uint8_t old = image[span.Offset + k];
      changes.push_back(old ^ span.Bytes[k]);
      chip.ChipSum += span.Bytes[k];
      chip.ChipSum -= old;
    }
    // The CRC is updated from the XOR changes alone, so the whole image is not read again.
    chip.FlashCrc = data::Crc16Changed(chip.FlashCrc, rangeLength, span.Offset, changes);
  }
  return chip;
}

}  // namespace px800::link

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace px800::link {

// The bytes of one channel's chip that differ from the job's flash image (its serial number,
// its own data): put over every block the channel programs, expected back by its verify, and
// counted in the check values its frames carry. Empty: the chip gets the image as it is.
struct ChipBytes {
  struct Span {
    std::size_t Offset = 0;  // flash image index
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<Span> Spans;  // not overlapping
  // The job's flash check value and sum with the spans in place.
  std::uint16_t FlashCrc = 0;
  std::uint32_t ChipSum = 0;
  // A block holding some of the bytes has gone to the unit: from then on the chip may hold them.
  bool Sent = false;

  bool Empty() const { return Spans.empty(); }
  // Puts the spans' bytes that fall into out, which holds image bytes from offset on, over
  // them. True when any did.
  bool Overlay(std::span<std::uint8_t> out, std::size_t offset) const;
};

// The chip's bytes over image, with the check values of its first rangeLength bytes (what the
// job's flashCrc and chipSum cover) worked out from the job's.
ChipBytes MakeChipBytes(std::vector<ChipBytes::Span> spans, std::span<const std::uint8_t> image,
                        std::size_t rangeLength, std::uint16_t flashCrc, std::uint32_t chipSum);

// The numbers a unit gives in stand-alone production: its first and how many chips it may
// make, which the download's job header carries for that unit alone.
struct SerialBlock {
  std::uint32_t Start = 0;
  std::uint32_t Count = 0;
};

}  // namespace px800::link

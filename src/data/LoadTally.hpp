#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/TargetInfo.hpp"

namespace px800::data {

// Where an object file's data bytes went: runs of flash-image indexes the reader stored (with
// the file address of each run's first byte), bytes taken into the option-byte image, and
// bytes it could not store anywhere. A load is judged against the chip from this, also later
// against a chip chosen after the load.
class LoadTally {
 public:
  struct Run {
    std::uint64_t Index = 0;    // first flash-image index
    std::uint64_t Address = 0;  // the file address of that byte
    std::uint64_t Count = 0;
  };

  // count bytes from address stored at index on. Continues the last run when it can.
  void Stored(std::uint64_t address, std::uint64_t index, std::uint64_t count);
  void OptionBytes(std::uint64_t address, std::uint64_t count);
  // Bytes that fell outside every buffer.
  void Dropped(std::uint64_t address, std::uint64_t count);
  // Adds what a further file loaded on top placed.
  void Merge(const LoadTally& other);

  const std::vector<Run>& Runs() const { return runs_; }
  std::uint64_t OptionByteCount() const { return optionBytes_; }
  std::uint64_t OptionFirst() const { return optionFirst_; }
  std::uint64_t OptionLast() const { return optionLast_; }
  std::uint64_t DroppedCount() const { return dropped_; }
  std::uint64_t DroppedFirst() const { return droppedFirst_; }
  std::uint64_t DroppedLast() const { return droppedLast_; }
  // The lowest and highest address of any data byte in the file; First > Last when none.
  std::uint64_t First() const { return first_; }
  std::uint64_t Last() const { return last_; }
  bool Empty() const { return first_ > last_; }

 private:
  void See(std::uint64_t address, std::uint64_t count);

  std::vector<Run> runs_;
  std::uint64_t optionBytes_ = 0;
  std::uint64_t optionFirst_ = UINT64_MAX;
  std::uint64_t optionLast_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t droppedFirst_ = UINT64_MAX;
  std::uint64_t droppedLast_ = 0;
  std::uint64_t first_ = UINT64_MAX;
  std::uint64_t last_ = 0;
};

// Where a data area that is sent from the flash image lies in it (0x80000 for one at
// 0x08080000).
std::uint64_t DataAreaIndex(const TargetInfo& target);

// The parts of the flash image that reach a chip, as flash-image indexes.
struct ChipMemory {
  std::uint64_t FlashBytes = 0;  // main flash: indexes 0 .. FlashBytes - 1
  std::uint64_t DataIndex = 0;   // the data area when it is sent from the flash image
  std::uint64_t DataBytes = 0;
  bool OptionBytes = false;  // the chip has option bytes
  std::uint32_t FlashStart = 0;
  bool operator==(const ChipMemory&) const = default;
};
ChipMemory ChipMemoryOf(const TargetInfo& target);

// A load judged against a chip: bytes that reach its memory, and bytes that do not (outside
// every buffer, or in the image but beyond the chip's flash and data area), with the lowest
// and highest address of those.
struct LoadCount {
  std::uint64_t InChip = 0;
  std::uint64_t OptionBytes = 0;  // of InChip, those for the option bytes
  std::uint64_t Skipped = 0;
  std::uint64_t SkippedFirst = 0;
  std::uint64_t SkippedLast = 0;
};
LoadCount CountLoad(const LoadTally& tally, const ChipMemory& chip);

}  // namespace px800::data

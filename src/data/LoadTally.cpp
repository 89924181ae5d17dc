/*
 * Records where an object file's bytes went and judges that record against a chip. The reader
 * calls Stored, OptionBytes and Dropped as it places bytes, and Merge replays a later file's
 * tally. ChipMemoryOf gives the image spans a chip receives, and CountLoad walks the stored runs
 * through them, so one tally can be judged against any chip.
 */
#include "data/LoadTally.hpp"

#include <algorithm>
#include <array>

#include "data/Images.hpp"

namespace px800::data {
namespace {

struct Span {
  std::uint64_t From = 0;  // inclusive
  std::uint64_t To = 0;    // exclusive
};

void Widen(std::uint64_t& first, std::uint64_t& last, std::uint64_t from, std::uint64_t to) {
  first = std::min(first, from);
  last = std::max(last, to);
}

}  // namespace

// count must be at least 1, because the last address is address + count - 1; each caller returns
// on 0 first.
void LoadTally::See(std::uint64_t address, std::uint64_t count) {
  Widen(first_, last_, address, address + count - 1);
}

void LoadTally::Stored(std::uint64_t address, std::uint64_t index, std::uint64_t count) {
  if (count == 0) return;
  See(address, count);
  if (!runs_.empty()) {
    Run& last = runs_.back();
    // Joins only when the index and the file address both carry on: 0x10 bytes at index 0x100 from
    // 0x08000100, then 0x10 at 0x110 from 0x08000110, make one run of 0x20.
    if (last.Index + last.Count == index && last.Address + last.Count == address) {
      last.Count += count;
      return;
    }
  }
  runs_.push_back({index, address, count});
}

void LoadTally::OptionBytes(std::uint64_t address, std::uint64_t count) {
  if (count == 0) return;
  See(address, count);
  optionBytes_ += count;
  Widen(optionFirst_, optionLast_, address, address + count - 1);
}

void LoadTally::Dropped(std::uint64_t address, std::uint64_t count) {
  if (count == 0) return;
  See(address, count);
  dropped_ += count;
  Widen(droppedFirst_, droppedLast_, address, address + count - 1);
}

void LoadTally::Merge(const LoadTally& other) {
  for (const Run& run : other.runs_) Stored(run.Address, run.Index, run.Count);
  optionBytes_ += other.optionBytes_;
  if (other.optionBytes_ > 0) {
    Widen(optionFirst_, optionLast_, other.optionFirst_, other.optionLast_);
  }
  dropped_ += other.dropped_;
  if (other.dropped_ > 0) {
    Widen(droppedFirst_, droppedLast_, other.droppedFirst_, other.droppedLast_);
  }
  // Option and dropped bytes are not replayed through See, so the overall range is widened for
  // them here.
  if (!other.Empty()) Widen(first_, last_, other.first_, other.last_);
}

std::uint64_t DataAreaIndex(const TargetInfo& target) {
  return target.EepStart & 0xFFFF0u;
}

ChipMemory ChipMemoryOf(const TargetInfo& target) {
  ChipMemory chip;
  chip.FlashBytes =
      std::min<std::uint64_t>(std::uint64_t{target.FlashSizeKB} * 1024, kFlashImageSize);
  // An OTP area is sent from its own image; a data area of another kind from the flash image.
  if (target.EepSize != 0 && !target.HasOtp) {
    chip.DataIndex = DataAreaIndex(target);
    chip.DataBytes = target.EepSize;
  }
  chip.OptionBytes = target.OptionByteCount > 0;
  chip.FlashStart = target.FlashStart;
  return chip;
}

LoadCount CountLoad(const LoadTally& tally, const ChipMemory& chip) {
  LoadCount count;
  std::uint64_t skippedFirst = UINT64_MAX;
  std::uint64_t skippedLast = 0;
  const auto skip = [&](std::uint64_t from, std::uint64_t n) {
    count.Skipped += n;
    Widen(skippedFirst, skippedLast, from, from + n - 1);
  };

  // The chip's parts of the image, in order, overlaps merged.
  std::array<Span, 2> parts{Span{0, chip.FlashBytes},
                            Span{chip.DataIndex, chip.DataIndex + chip.DataBytes}};
  // Sorted and merged when they overlap or touch, so each index is met once; an empty data area
  // {0, 0} merges away.
  if (parts[1].From < parts[0].From) std::swap(parts[0], parts[1]);
  if (parts[1].From <= parts[0].To) {
    parts[0].To = std::max(parts[0].To, parts[1].To);
    parts[1] = {};
  }
  for (const LoadTally::Run& run : tally.Runs()) {
    const std::uint64_t end = run.Index + run.Count;
    // With flash 0..0x10000 and data at 0x80000, a run of 0x200 bytes at index 0xFF00 counts 0x100
    // and skips 0x100, reported by file address.
    std::uint64_t at = run.Index;
    const auto address = [&run](std::uint64_t index) { return run.Address + (index - run.Index); };
    for (const Span& part : parts) {
      if (part.From >= part.To || at >= end) continue;
      if (at < part.From) {
        const std::uint64_t to = std::min(end, part.From);
        skip(address(at), to - at);
        at = to;
      }
      if (at < end && at < part.To) {
        const std::uint64_t to = std::min(end, part.To);
        count.InChip += to - at;
        at = to;
      }
    }
    if (at < end) skip(address(at), end - at);
  }
  if (tally.OptionByteCount() > 0) {
    // If the chip has no option bytes, all of them are skipped, with their file-address range.
    if (chip.OptionBytes) {
      count.InChip += tally.OptionByteCount();
      count.OptionBytes = tally.OptionByteCount();
    } else {
      count.Skipped += tally.OptionByteCount();
      Widen(skippedFirst, skippedLast, tally.OptionFirst(), tally.OptionLast());
    }
  }
  if (tally.DroppedCount() > 0) {
    count.Skipped += tally.DroppedCount();
    Widen(skippedFirst, skippedLast, tally.DroppedFirst(), tally.DroppedLast());
  }
  // With nothing skipped, both stay 0 rather than taking the UINT64_MAX..0 start.
  if (count.Skipped > 0) {
    count.SkippedFirst = skippedFirst;
    count.SkippedLast = skippedLast;
  }
  return count;
}

}  // namespace px800::data

#pragma once
// Serial numbers shared by the stations of a line: the central store cuts each sequence into
// blocks and gives each station blocks of its own, so no two stations ever number with the
// same index. A station numbers inside its blocks by itself, in its own ledger, and needs the
// store only for a new block.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "central/Pg.hpp"

namespace px800::central {

struct SerialBlock {
  std::int64_t Id = 0;  // the lease's row
  std::uint64_t Start = 0;
  std::uint64_t Size = 0;
};

// Takes a block of size indexes of sequence for station, in one transaction: a free block (of
// at least size, none below floor) that no other station is taking at that moment (SKIP
// LOCKED), else a new one cut at the sequence's end, which first moves past floor (the
// station's own numbering before it joined the store); a second block is cut with it and left
// free for the next station. Nothing, and error says why, when it cannot be had.
std::optional<SerialBlock> TakeSerialBlock(PgConnection& db, std::string_view sequence,
                                           std::string_view station, std::uint64_t size,
                                           std::uint64_t floor, std::string& error);

}  // namespace px800::central

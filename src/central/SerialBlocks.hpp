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

// Takes a block of size indexes of sequence for station, in one transaction: a block given
// back by a station (of at least size, none below floor) when one is free and no other station
// is taking it at that moment, else a new one cut at the sequence's end, which first moves
// past floor (the station's own numbering before it joined the store). Nothing, and error says
// why, when it cannot be had.
std::optional<SerialBlock> TakeSerialBlock(PgConnection& db, std::string_view sequence,
                                           std::string_view station, std::uint64_t size,
                                           std::uint64_t floor, std::string& error);

// Gives back the indexes of a station's open block from `from` on (the station will not use
// them): another station may take them. The block keeps what was used before.
bool GiveBackSerialBlock(PgConnection& db, std::int64_t id, std::uint64_t from, std::string& error);

}  // namespace px800::central

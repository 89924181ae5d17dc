/*
 * Gives a station a block of serial indices from a named sequence, in one transaction. The
 * sequence's row is created if needed. A free block at least size long, starting at or above
 * floor, is reused first. Otherwise two new blocks are cut from the sequence's end: one for this
 * station and one left free. The block's id, start and count come back parsed from the returned
 * row.
 */
#include "central/SerialBlocks.hpp"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace px800::central {
namespace {

// Indices stay within PostgreSQL's bigint.
constexpr std::uint64_t kIndexLimit = std::numeric_limits<std::int64_t>::max();

// The whole text must be the number: "12x" and "" are refused.
template <typename Number>
bool Read(std::string_view text, Number& into) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<std::string> Text(std::uint64_t n) {
  return std::to_string(n);
}

}  // namespace

std::optional<SerialBlock> TakeSerialBlock(PgConnection& db, std::string_view sequence,
                                           std::string_view station, std::uint64_t size,
                                           std::uint64_t floor, std::string& error) {
  const auto failed = [&error](std::string_view what, const std::string& why) {
    error = fmt::format("the central store could not {}: {}", what, why);
    return std::nullopt;
  };
  // A floor of 2^63 - 10 with a size of 20 is refused, since the block would pass the limit.
  if (size == 0 || floor >= kIndexLimit || size > kIndexLimit - floor) {
    error = "a block of serial numbers needs a size, below 2^63";
    return std::nullopt;
  }
  PgTransaction transaction(db);
  if (!transaction.Began()) return failed("begin", transaction.Error());
  const std::array<std::optional<std::string>, 1> name{std::string(sequence)};
  // A sequence that exists already is left as it is.
  if (const PgResult known =
          db.Exec("INSERT INTO serial_sequences (name) VALUES ($1) ON CONFLICT DO NOTHING", name);
      !known.Ok()) {
    return failed("know the sequence", known.Error());
  }
  // A block another station gave back: stations taking at once each get another one, or none.
  const std::array<std::optional<std::string>, 4> wanted{std::string(sequence), Text(size),
                                                         Text(floor), std::string(station)};
  // SKIP LOCKED passes over blocks other transactions hold, so concurrent takers get different
  // blocks or none. The lowest start comes first. count >= $2 means the block returned can be
  // longer than asked.
  PgResult taken = db.Exec(
      "UPDATE serial_leases SET state = 'open', station = $4, taken_at = now(), used = 0 "
      "WHERE id = (SELECT id FROM serial_leases WHERE sequence = $1 AND state = 'free' "
      "AND count >= $2 AND start >= $3 ORDER BY start LIMIT 1 FOR UPDATE SKIP LOCKED) "
      "RETURNING id, start, count",
      wanted);
  if (!taken.Ok()) return failed("take a block given back", taken.Error());
  if (taken.Rows() == 0) {
    // Two new blocks at the sequence's end, one for this station and one left free for the
    // next that asks, which then takes it without waiting here. The sequence's row stays
    // locked until the commit, so stations cutting at once take turns.
    const std::array<std::optional<std::string>, 4> cut{std::string(sequence), Text(size),
                                                        Text(floor), std::string(station)};
    // Both blocks must fit: 2 * size may not pass the room above floor.
    if (size > (kIndexLimit - floor) / 2) return failed("cut a new block", "the sequence is full");
    // With next_index 1000, floor 0 and size 100, next_index becomes 1200. The station gets 1000
    // to 1099 and 1100 to 1199 stays free. With floor 5000 the start is 5000 instead.
    taken = db.Exec(
        "WITH cut AS (UPDATE serial_sequences SET next_index = greatest(next_index, $3) + 2 * $2 "
        "WHERE name = $1 RETURNING next_index - 2 * $2 AS start), "
        "spare AS (INSERT INTO serial_leases (sequence, station, start, count, state) "
        "SELECT $1, $4, start + $2, $2, 'free' FROM cut) "
        "INSERT INTO serial_leases (sequence, station, start, count) "
        "SELECT $1, $4, start, $2 FROM cut RETURNING id, start, count",
        cut);
    if (!taken.Ok()) return failed("cut a new block", taken.Error());
  }
  SerialBlock block;
  // Exactly one row of three whole numbers is a block; anything else fails before the commit.
  if (taken.Rows() != 1 || !Read(taken.Value(0, 0), block.Id) ||
      !Read(taken.Value(0, 1), block.Start) || !Read(taken.Value(0, 2), block.Size)) {
    return failed("give a block", "its answer was not a block");
  }
  if (!transaction.Commit()) return failed("commit the block", transaction.Error());
  return block;
}

}  // namespace px800::central

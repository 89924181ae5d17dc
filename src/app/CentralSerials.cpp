/*
 * Keeps the central store's address and the station ID, and takes one serial block per call over a
 * connection of its own; on a failed connection or take it returns nothing, with error filled in
 * by the failing call.
 */
#include "app/CentralSerials.hpp"

#include <fmt/format.h>

#include "central/Pg.hpp"
#include "central/SerialBlocks.hpp"

namespace px800::app {

void CentralSerials::Configure(std::string url, std::string station) {
  url_ = std::move(url);
  station_ = std::move(station);
}

std::optional<SerialAssigner::CentralBlock> CentralSerials::TakeBlock(const std::string& sequence,
                                                                      std::uint64_t size,
                                                                      std::uint64_t floor,
                                                                      std::string& error) const {
  central::PgConnection db;
  // The connection gives up after kConnectSeconds (3).
  if (!db.Open(url_, error, kConnectSeconds)) return std::nullopt;
  const auto block = central::TakeSerialBlock(db, sequence, station_, size, floor, error);
  if (!block) return std::nullopt;
  // The label names the database and the lease, as "<database> lease 42" for a block whose Id is
  // 42.
  return SerialAssigner::CentralBlock{
      block->Start, block->Size,
      fmt::format("{} lease {}", central::DatabaseName(url_), block->Id)};
}

}  // namespace px800::app

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/SerialAssigner.hpp"

namespace px800::app {

// Blocks of serial numbers from the line's central store, for a station set to use one: each
// block is asked for on a connection of its own, which gives up after a few seconds when the
// store is out of reach, so a station with numbers left in its blocks goes on without it.
class CentralSerials {
 public:
  // url: the station's central store (empty: none); station: its ID, kept with its blocks.
  void Configure(std::string url, std::string station);
  bool Enabled() const { return !url_.empty(); }

  std::optional<SerialAssigner::CentralBlock> TakeBlock(const std::string& sequence,
                                                        std::uint64_t size, std::uint64_t floor,
                                                        std::string& error) const;

  static constexpr int kConnectSeconds = 3;

 private:
  std::string url_;
  std::string station_;
};

}  // namespace px800::app

#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "view/Channels.hpp"
#include "view/Signal.hpp"

namespace px800::view {

// The operations that ended well and badly since the job was loaded, per channel and in all,
// for counters that stay in sight.
class Tally {
 public:
  struct Counts {
    std::uint32_t Ok = 0;
    std::uint32_t Ng = 0;
  };
  const Counts& At(int channel) const { return counts_[ChannelIndex(channel)]; }
  Counts Total() const;
  // Percent of the operations counted that ended well; 100 before the first.
  double Yield() const;
  // "OK 12  NG 1  良率 92.3%"
  std::string Summary() const;
  // A channel's counts, "OK 12 NG 1".
  std::string Summary(int channel) const;

  void Count(int channel, bool ok);
  void Reset();

  Signal<> Changed;

 private:
  std::array<Counts, kChannelCount> counts_{};
};

}  // namespace px800::view

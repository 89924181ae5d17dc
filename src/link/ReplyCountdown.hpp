#pragma once

#include "link/Channel.hpp"
#include "link/Messages.hpp"
#include "view/Gauges.hpp"

namespace px800::link {

// The 10-ms tick of the busy channels: a gauge that creeps moves on, and every tenth tick the
// reply waits (RxTimeout, in 100-ms steps) count down; a channel whose wait has run out ends
// as timed out.
class ReplyCountdown {
 public:
  ReplyCountdown(Channels& channels, Messages& messages, view::Gauges& gauges)
      : channels_(channels), messages_(messages), gauges_(gauges) {}

  void Tick();

 private:
  static constexpr int kTicksPerStep = 10;

  Channels& channels_;
  Messages& messages_;
  view::Gauges& gauges_;
  int ticks_ = 0;  // since the waits last counted down
};

}  // namespace px800::link

/*
 * Each 10-ms tick moves creeping gauges of busy channels and, every tenth tick, counts their reply
 * waits down.
 */
#include "link/ReplyCountdown.hpp"

#include "link/texts.hpp"

namespace px800::link {

void ReplyCountdown::Tick() {
  const bool step = ++ticks_ >= kTicksPerStep;
  if (step) ticks_ = 0;
  for (int n = 1; n <= kChannelCount; ++n) {
    Channel& ch = channels_.At(n);
    if (!ch.ChannelBusy) continue;
    if (ch.GaugeCreep) gauges_.SetPosition(n, gauges_.At(n).Position + 1);
    // A wait is checked before it is decremented, so a channel fails on the tick after reaching
    // zero.
    if (ch.RxTimeout == 0) {
      messages_.Fail(n, texts::kTimedOut, OutcomeKind::TimedOut);
      continue;
    }
    if (step) --ch.RxTimeout;
  }
}

}  // namespace px800::link

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "data/JobSettings.hpp"

namespace px800::link {

// How long a channel waits for the reply to each request before it reports
// "命令执行操作超时！". The wait is counted in the 100-ms steps by which the 10-ms timer counts
// RxTimeout down, and it is loaded again whenever bytes arrive. A 4-KB block and its answer
// take about 46 ms on the wire at 1,000,000 baud, so a lost block reply fails within seconds
// instead of holding the channel for minutes; a blank check or an erase, which a real chip may
// take seconds over, keeps its long wait.
enum class ReplyWait : std::uint8_t {
  Start,  // the first request of an operation
  Erase,  // an erase of the chip
  Block,  // every later request of program, verify, read-back and download
};

struct ReplyWaitRow {
  ReplyWait Wait;
  std::uint16_t Steps;  // 100-ms steps
  bool PlusChipDelays;  // add the job's power-up and reset delays
  std::string_view Why;
};

inline constexpr std::array<ReplyWaitRow, 3> kReplyWaits{{
    {ReplyWait::Start, 50, true,
     "the unit powers the chip and waits its power-up and reset delays before it answers; a "
     "blank check reads the whole flash, about 3 s on a large chip"},
    {ReplyWait::Erase, 200, true, "a mass erase of a large chip takes seconds"},
    {ReplyWait::Block, 20, false,
     "46 ms on the wire and at most a few hundred ms of flash programming for 4 KB"},
}};

// The steps to wait for a reply of this kind with these job settings.
constexpr std::uint16_t ReplyWaitSteps(ReplyWait wait, const data::JobSettings& settings) {
  for (const ReplyWaitRow& row : kReplyWaits) {
    if (row.Wait != wait) continue;
    if (!row.PlusChipDelays) return row.Steps;
    // The delays are in 10-ms units; rounded up to whole steps.
    const unsigned delays = settings.PowerUpDelay + settings.ResetDelay;
    return static_cast<std::uint16_t>(row.Steps + (delays + 9) / 10);
  }
  return 0;
}

}  // namespace px800::link

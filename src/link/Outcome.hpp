#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/Channel.hpp"

namespace px800::link {

// How a channel's operation ended.
enum class OutcomeKind {
  Ok,
  Failed,    // the unit reported a failure, a check of the host failed, or the unit went
  TimedOut,  // the unit did not answer within the wait of the request sent last
};

// One operation's end, decided where its line is written: everything that reports results
// (the gauges and counters, the production record, the CLI's report and events, the tool
// tips) takes this value instead of reading the pane.
struct Outcome {
  int Channel = 0;
  OutcomeKind Kind = OutcomeKind::Ok;
  std::uint8_t Step = kOpIdle;       // the operation step it ended in (Operations.hpp)
  std::optional<std::uint8_t> Code;  // the unit's status, or the host's finding (0x20, 0x23,
                                     // 0x31); none for a time-out or a unit gone
  std::string Text;                  // the line as written in the pane, in the original

  bool Ok() const { return Kind == OutcomeKind::Ok; }
  // As the channel keeps it (Channel::LastResult): 0 for success, the code, else 0xFF.
  std::uint8_t ResultByte() const { return Ok() ? 0 : Code.value_or(0xFF); }
};

}  // namespace px800::link

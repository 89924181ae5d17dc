#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/Commands.hpp"
#include "link/Channel.hpp"
#include "link/Outcome.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// What nobody at the bench may miss: when a channel's operation ends, its gauge says "OK" or
// "NG" and the step it failed at ("NG 校验"), not by colour alone, and the counters since the
// job was loaded count it.
class ResultBoard {
 public:
  ResultBoard(const link::Channels& channels, view::Presentation& view)
      : channels_(channels), view_(view) {}

  void Started(int channel, Command command);
  void Ended(const link::Outcome& outcome);
  // A new job (another chip, other data or settings): the counters start again, and what the
  // gauges said of the last one goes.
  void JobChanged() {
    view_.tally.Reset();
    ClearVerdicts();
  }
  // The units the verdicts were about may have changed (a new search, the off-line start):
  // "OK" and "NG" leave the gauges.
  void ClearVerdicts();

  // "NG" and the step's name, as written.
  static std::string FailedText(std::uint8_t step);
  // Told of every channel that ends NG (the window's beep, when the station wants it).
  std::function<void(int channel)> Failed;

 private:
  const link::Channels& channels_;
  view::Presentation& view_;
  enum Run { kNone, kShown, kCounted };
  std::array<Run, kChannelCount> running_{};
};

}  // namespace px800::app

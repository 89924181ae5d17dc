#pragma once

#include "app/Ui.hpp"
#include "link/Channel.hpp"
#include "view/Logger.hpp"

namespace px800::app {

// Closing the window while units work cuts their run short: the operator is asked first, and a
// close that cuts a run says so in the log, naming the channels that were at work. An
// unattended run asks nobody; it only logs.
class ClosingGuard {
 public:
  ClosingGuard(const link::Channels& channels, view::Logger& log, Ui& ui)
      : channels_(channels), log_(log), ui_(ui) {}

  // Whether the window may close now.
  bool MayClose(bool unattended);

 private:
  const link::Channels& channels_;
  view::Logger& log_;
  Ui& ui_;
};

}  // namespace px800::app

/*
 * Lets the window close at once when no channel is busy; otherwise asks the operator unless
 * unattended, and when closing goes ahead logs the busy channels joined as "1,3".
 */
#include "app/ClosingGuard.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/texts.hpp"

namespace px800::app {

bool ClosingGuard::MayClose(bool unattended) {
  std::vector<int> busy;
  for (int n = 1; n <= kChannelCount; ++n) {
    if (channels_.At(n).ChannelBusy) busy.push_back(n);
  }
  if (busy.empty()) return true;
  const std::string channels = fmt::format("{}", fmt::join(busy, ","));
  if (!unattended && !ui_.Confirm(fmt::format(texts::kCloseWhileBusy, channels))) return false;
  log_.LogLine(fmt::format(texts::kRunCutByClose, channels));
  return true;
}

}  // namespace px800::app

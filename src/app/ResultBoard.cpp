#include "app/ResultBoard.hpp"

#include "link/Operations.hpp"
#include "view/texts.hpp"

namespace px800::app {

std::string ResultBoard::FailedText(std::uint8_t step) {
  // The steps by the names of the buttons that run them.
  const std::string_view name = [step]() -> std::string_view {
    switch (step) {
      case link::kOpDownload:
        return view::texts::kDownloadCaption;
      case link::kOpErase:
        return view::texts::kEraseCaption;
      case link::kOpBlankCheck:
        return view::texts::kBlankCheckCaption;
      case link::kOpProgram:
        return view::texts::kProgramCaption;
      case link::kOpVerify:
        return view::texts::kVerifyCaption;
      case link::kOpWriteOptionBytes:
        return view::texts::kWriteOptionBytesCaption;
      default:
        return "";
    }
  }();
  return name.empty() ? std::string("NG") : "NG " + std::string(name);
}

void ResultBoard::ClearVerdicts() {
  for (int n = 1; n <= kChannelCount; ++n) {
    if (!channels_.At(n).ChannelBusy) view_.gauges.SetResult(n, "");
  }
}

void ResultBoard::Started(int channel, Command command) {
  // The counters count chips programmed or checked against the job, not reads or downloads.
  const bool counted = InfoOf(command).CountsAsChip;
  running_[static_cast<std::size_t>(ChannelIndex(channel))] = counted ? kCounted : kShown;
  view_.gauges.SetResult(channel, "");
}

void ResultBoard::Ended(const link::Outcome& outcome) {
  const int channel = outcome.Channel;
  auto& running = running_[static_cast<std::size_t>(ChannelIndex(channel))];
  const Run run = running;
  if (run == kNone) return;  // not one a command started: a search, an upgrade
  running = kNone;
  const bool ok = outcome.Ok();
  view_.gauges.SetResult(channel, ok ? std::string("OK") : FailedText(outcome.Step));
  if (run == kCounted) view_.tally.Count(channel, ok);
  if (!ok && Failed) Failed(channel);
}

}  // namespace px800::app

/*
 * Connects three Host view signals to the output. Log lines are stored for each channel, in the
 * search set or, once Started has been called, in the operation set. Appended pane lines are
 * printed, and gauge changes redraw the bar. On a terminal the bar is erased before each printed
 * line and drawn again after it; Finish closes it with a newline.
 */
#include "cli/LiveOutput.hpp"

#include <fmt/format.h>

#include "cli/Terminal.hpp"

namespace px800::cli {

LiveOutput::LiveOutput(app::Host& host, std::ostream& out, bool quiet)
    : host_(host), out_(out), quiet_(quiet), terminal_(!quiet && terminal::OutputDrawsBars()) {
  // Lines are kept even when quiet, because the report takes each channel's last line from them.
  host.View().log.ChannelLogged.Connect([this](int channel, std::string_view text) {
    (started_ ? operationLines_ : searchLines_)[Index(channel)] = std::string(text);
  });
  host.View().memo.Changed.Connect([this](const view::InfoMemo::Change& change) {
    // Only appended lines are printed; every other kind of change is ignored.
    if (change.What != view::InfoMemo::Change::Kind::Appended) return;
    const std::string& line = host_.View().memo.Lines()[change.Index];
    if (quiet_) return;
    // "\r\033[K" moves to column 0 and clears the line, so a printed line replaces the bar instead
    // of running on after it.
    if (terminal_ && barShown_) out_ << "\r\033[K";
    out_ << view::ShownLine(line) << '\n';
    barShown_ = false;
    if (terminal_) DrawBar();
  });
  host.View().gauges.Changed.Connect([this](int) {
    if (terminal_) DrawBar();
  });
}

void LiveOutput::Started(std::vector<int> channels) {
  started_ = true;
  tracked_ = std::move(channels);
}

void LiveOutput::ShowCounts(std::vector<int> channels) {
  counts_ = true;
  tracked_ = std::move(channels);
  if (terminal_) DrawBar();
}

void LiveOutput::Finish() {
  if (terminal_ && barShown_) out_ << '\n';
  barShown_ = false;
  out_.flush();
}

void LiveOutput::DrawBar() {
  // No tracked channels: no bar is drawn and barShown_ is left unchanged.
  if (tracked_.empty()) return;
  std::string bar = "\r";
  for (int n : tracked_) {
    if (counts_) {
      const link::Channel& ch = host_.Channels().At(n);
      bar += fmt::format("[{}: OK {} NG {}] ", n, ch.OkCount, ch.NgCount);
    } else {
      // The width of 3 keeps every entry the same length, for example "[2:  5%] " and then
      // "[2:100%] ".
      bar += fmt::format("[{}:{:3}%] ", n, host_.View().gauges.At(n).Percent());
    }
  }
  out_ << bar << std::flush;
  barShown_ = true;
}

}  // namespace px800::cli

#include "cli/LiveOutput.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace px800::cli {

LiveOutput::LiveOutput(app::Host& host, std::ostream& out, bool quiet)
    : host_(host), out_(out), quiet_(quiet), terminal_(!quiet && ::isatty(STDOUT_FILENO)) {
  host.View().memo.Changed.Connect([this](const view::InfoMemo::Change& change) {
    if (change.What != view::InfoMemo::Change::Kind::Appended) return;
    const std::string& line = host_.View().memo.Lines()[change.Index];
    if (const auto split = view::SplitChannelLine(line)) {
      // A line of a channel neither at work nor linked (its unit went away after it ended) is
      // not how its operation ended.
      const link::Channel& ch = host_.Channels().At(split->first);
      if (!started_ || ch.ChannelBusy || ch.LinkConnected) {
        auto& lines = started_ ? operationLines_ : searchLines_;
        lines[Index(split->first)] = std::string(split->second);
      }
    }
    if (quiet_) return;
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
  if (tracked_.empty()) return;
  std::string bar = "\r";
  for (int n : tracked_) {
    if (counts_) {
      const link::Channel& ch = host_.Channels().At(n);
      bar += fmt::format("[{}: OK {} NG {}] ", n, ch.OkCount, ch.NgCount);
    } else {
      bar += fmt::format("[{}:{:3}%] ", n, host_.View().gauges.At(n).Percent());
    }
  }
  out_ << bar << std::flush;
  barShown_ = true;
}

}  // namespace px800::cli

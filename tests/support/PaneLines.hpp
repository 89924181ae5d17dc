#pragma once

#include <string>
#include <vector>

#include "view/InfoMemo.hpp"
#include "view/Logger.hpp"

namespace px800::test {

// Every line the pane holds, in order.
inline std::vector<std::string> AllLines(const view::InfoMemo& memo) {
  return {memo.Lines().begin(), memo.Lines().end()};
}

// The texts of one channel's lines in the pane, in order.
inline std::vector<std::string> ChannelLines(const view::InfoMemo& memo, int channel) {
  std::vector<std::string> lines;
  for (const auto& line : memo.Lines()) {
    const auto split = view::SplitChannelLine(line);
    if (split && split->first == channel) lines.emplace_back(split->second);
  }
  return lines;
}

}  // namespace px800::test

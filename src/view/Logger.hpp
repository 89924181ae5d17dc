#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "view/Clock.hpp"
#include "view/InfoMemo.hpp"
#include "view/Signal.hpp"

namespace px800::view {

// The two ways the program writes into the information pane.
class Logger {
 public:
  Logger(InfoMemo& memo, const Clock& clock) : memo_(memo), clock_(clock) {}

  // "> ", the time as HH:MM:SS, a blank, the text.
  void LogLine(std::string_view text);
  // " 编程器 n : " and the text, for channel n (1 to 10).
  void LogChannelLine(std::string_view text, int channel);
  // Told of each channel line once it is in the pane: the channel and the text after the
  // prefix, so that nobody has to read the pane back.
  Signal<int, std::string_view> ChannelLogged;

 private:
  InfoMemo& memo_;
  const Clock& clock_;
};

// A channel line's channel and text; nothing for other lines.
std::optional<std::pair<int, std::string_view>> SplitChannelLine(std::string_view line);

// A line of the pane as shown in the current language: the prefix of a log line kept, a
// channel line's prefix and text, any other line as a whole.
std::string ShownLine(std::string_view line);
// The same line in English, whatever the language shown.
std::string EnglishLine(std::string_view line);

}  // namespace px800::view

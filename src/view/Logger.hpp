#pragma once

#include <string_view>

#include "view/Clock.hpp"
#include "view/InfoMemo.hpp"

namespace px800::view {

// The two ways the program writes into the information pane.
class Logger {
 public:
  Logger(InfoMemo& memo, const Clock& clock) : memo_(memo), clock_(clock) {}

  // "> ", the time as HH:MM:SS, a blank, the text.
  void LogLine(std::string_view text);
  // " 编程器 n : " and the text, for channel n (1 to 10).
  void LogChannelLine(std::string_view text, int channel);

 private:
  InfoMemo& memo_;
  const Clock& clock_;
};

}  // namespace px800::view

#include "view/Logger.hpp"

#include <fmt/format.h>

#include "view/Channels.hpp"
#include "view/texts.hpp"

namespace px800::view {

void Logger::LogLine(std::string_view text) {
  const LocalTime now = clock_.Now();
  memo_.Append(fmt::format("{}{:02}:{:02}:{:02} {}", texts::kLogLinePrefix, now.Hour, now.Minute,
                           now.Second, text));
}

void Logger::LogChannelLine(std::string_view text, int channel) {
  memo_.Append(fmt::format(texts::kChannelLinePrefix, channel) + std::string(text));
}

std::optional<std::pair<int, std::string_view>> SplitChannelLine(std::string_view line) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const std::string prefix = fmt::format(texts::kChannelLinePrefix, channel);
    if (line.substr(0, prefix.size()) == prefix) {
      return std::pair{channel, line.substr(prefix.size())};
    }
  }
  return std::nullopt;
}

}  // namespace px800::view

#include "view/Logger.hpp"

#include <fmt/format.h>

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

}  // namespace px800::view

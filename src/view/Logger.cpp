/*
 * Formats lines for the information pane and translates pane lines for display. LogLine stamps
 * text with the injected clock's time, and LogChannelLine adds the channel prefix and signals
 * listeners. The translation helpers split a line into prefix and text, so a log line's time stamp
 * is kept untranslated.
 */
#include "view/Logger.hpp"

#include <fmt/format.h>

#include "view/Channels.hpp"
#include "view/Language.hpp"
#include "view/texts.hpp"

namespace px800::view {

void Logger::LogLine(std::string_view text) {
  const LocalTime now = clock_.Now();
  memo_.Append(fmt::format("{}{:02}:{:02}:{:02} {}", texts::kLogLinePrefix, now.Hour, now.Minute,
                           now.Second, text));
}

void Logger::LogChannelLine(std::string_view text, int channel) {
  memo_.Append(fmt::format(texts::kChannelLinePrefix, channel) + std::string(text));
  // Emitted after Append, so a listener already finds the line in the pane.
  ChannelLogged.Emit(channel, text);
}

std::optional<std::pair<int, std::string_view>> SplitChannelLine(std::string_view line) {
  // " 编程器 " (the prefix up to its number), one or two digits, " : ".
  const std::string_view lead =
      texts::kChannelLinePrefix.substr(0, texts::kChannelLinePrefix.find('{'));
  constexpr std::string_view kTail = " : ";
  if (line.substr(0, lead.size()) != lead) return std::nullopt;
  line.remove_prefix(lead.size());
  int channel = 0;
  std::size_t digits = 0;
  while (digits < line.size() && digits < 2 && line[digits] >= '0' && line[digits] <= '9') {
    channel = channel * 10 + (line[digits++] - '0');
  }
  // One or two digits only: lead + "10 : x" gives channel 10 and "x"; "0" and "11" fail IsChannel,
  // and "100 : " fails the tail check.
  if (digits == 0 || !IsChannel(channel) || line.substr(digits, kTail.size()) != kTail) {
    return std::nullopt;
  }
  return std::pair{channel, line.substr(digits + kTail.size())};
}

namespace {

// A pane line with its text translated: a channel line's prefix too, a log line's time kept.
std::string TranslatedLine(std::string_view line, std::string (*translate)(std::string_view)) {
  if (const auto split = SplitChannelLine(line)) {
    // The prefix is rebuilt from the number and translated as a whole, then the text is translated
    // separately.
    return translate(fmt::format(texts::kChannelLinePrefix, split->first)) +
           translate(split->second);
  }
  // "> HH:MM:SS " and the text.
  constexpr std::size_t kTime = 9;
  const std::size_t lead = texts::kLogLinePrefix.size() + kTime;
  // The colon after HH and the blank after SS confirm a time stamp before the prefix and the nine
  // time characters are kept as they are.
  if (line.starts_with(texts::kLogLinePrefix) && line.size() >= lead &&
      line[texts::kLogLinePrefix.size() + 2] == ':' && line[lead - 1] == ' ') {
    return std::string(line.substr(0, lead)) + translate(line.substr(lead));
  }
  return translate(line);
}

}  // namespace

std::string ShownLine(std::string_view line) {
  if (CurrentLanguage() == Language::Original) return std::string(line);
  return TranslatedLine(line, &Shown);
}

std::string EnglishLine(std::string_view line) {
  return TranslatedLine(line, &English);
}

}  // namespace px800::view

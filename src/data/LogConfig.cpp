/*
 * Reads and writes the log configuration: keyword lines between a [ConfigLog] header and an
 * [EndCfg] line. Parsing applies each known line to the config it is given, so a field with no
 * line keeps its value.
 */
#include "data/LogConfig.hpp"

namespace px800::data {
namespace {

constexpr std::string_view kHeader = "[ConfigLog]";
constexpr std::string_view kEnd = "[EndCfg]";
constexpr std::string_view kFileKey = "SpcFile=";
// Ours: the production record is on unless this line says otherwise; a reader that does not
// know it ignores it.
constexpr std::string_view kNoRecord = "NoRecord";
constexpr std::string_view kPushRecord = "PushRecord";

}  // namespace

bool ParseLogConfig(std::string_view text, LogConfig& config) {
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the very first line may be the header; otherwise nothing is applied.
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    // Lines after it, and unknown lines, are ignored; a repeated keyword keeps its last value.
    if (line == kEnd) break;
    if (line == "EnLog") config.Enabled = true;
    if (line == "DnLog") config.Enabled = false;
    if (line == "System") config.Mode = 0;
    if (line == "Customer") config.Mode = 1;
    if (line == "CusDef0") config.CustomerMode = 0;
    if (line == "CusDef1") config.CustomerMode = 1;
    if (line == "CusDef2") config.CustomerMode = 2;
    if (line.substr(0, kFileKey.size()) == kFileKey) {
      config.FileName = std::string(line.substr(kFileKey.size()));
    }
    if (line == kNoRecord) config.Record = false;
    if (line == kPushRecord) config.Push = true;
  }
  // false also for empty text, where no line was read.
  return !first;
}

std::string FormatLogConfig(const LogConfig& config) {
  std::string text = std::string(kHeader) + "\r\n";
  text += config.Enabled ? "EnLog\r\n" : "DnLog\r\n";
  // System writes no CusDef or SpcFile line, so reading it back keeps CustomerMode and FileName as
  // they were.
  if (config.Mode == 0) {
    text += "System\r\n";
  } else {
    text += "Customer\r\n";
    text += "CusDef" + std::to_string(config.CustomerMode) + "\r\n";
    text += std::string(kFileKey) + config.FileName + "\r\n";
  }
  // Only non-default values get a line.
  if (!config.Record) text += std::string(kNoRecord) + "\r\n";
  if (config.Push) text += std::string(kPushRecord) + "\r\n";
  text += std::string(kEnd) + "\r\n";
  return text;
}

}  // namespace px800::data

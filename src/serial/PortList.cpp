#include "serial/PortList.hpp"

#include <algorithm>
#include <cctype>

namespace px800::serial {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only s is uppercased, so word must be given in capitals.
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

ConnectionFile ParseConnectionFile(std::string_view text) {
  ConnectionFile file;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    if (!file.HeaderFound) {
      if (line == "[Connection]") {
        if (lineNumber > 1) file.HeaderFound = true;
        if (lineNumber == 1) file.HeaderOnFirstLine = true;
      }
      continue;
    }
    if (StartsWithNoCase(line, "TOTDEV") || !StartsWithNoCase(line, "DEV")) continue;
    // DEV, one or two digits, "=", the port.
    int channel = -1;
    // Up to two digits are read: "DEV3=x" gives 3, both "DEV12=x" and "DEV123=x" give 12 and are
    // ignored as out of range, and "DEVX=x" stays -1.
    if (line.size() > 3 && IsDigit(line[3])) {
      channel = line[3] - '0';
      if (line.size() > 4 && IsDigit(line[4])) channel = channel * 10 + (line[4] - '0');
    }
    const std::size_t equals = line.find('=');
    if (channel < 1 || channel > 10 || equals == std::string_view::npos) {
      file.IgnoredLines.emplace_back(line);
      continue;
    }
    const std::string_view port = Trim(line.substr(equals + 1));
    // A DEV line with nothing after '=' is dropped without a note.
    if (port.empty()) continue;
    file.Ports.emplace_back(port);
    file.Channels.push_back(channel);
  }
  return file;
}

}  // namespace px800::serial

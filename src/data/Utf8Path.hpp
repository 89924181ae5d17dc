#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace px800::data {

// Paths travel through the program as UTF-8 text. A std::filesystem::path holds UTF-16 on
// Windows, and its string() and its constructor from std::string speak the ANSI code page
// there, which cannot hold every file name ("固件.hex" on a Western PC): these speak UTF-8 on
// both systems. On Linux they copy the bytes as they are.
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace px800::data

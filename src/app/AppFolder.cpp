/*
 * Picks the application folder: a non-empty option wins, then a non-empty PX800_HOME, then the
 * executable's folder.
 */
#include "app/AppFolder.hpp"

#include <cstdlib>
#include <filesystem>

namespace px800::app {

std::string ResolveAppDir(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* home = std::getenv("PX800_HOME"); home != nullptr && *home != '\0') return home;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the current directory "." is used.
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace px800::app

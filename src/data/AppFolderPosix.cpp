/*
 * Answers the app-folder questions on POSIX systems. It reads environment variables, finds the
 * program's folder through /proc/self/exe, and builds and creates the XDG data folder.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "data/AppFolderSystem.hpp"

namespace px800::data::platform {

namespace fs = std::filesystem;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string WritableProgramFolder() {
  std::error_code ec;
  // Where /proc/self/exe cannot be read, the result is empty and the caller moves on to the user's
  // data folder.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path folder = exe.parent_path();
  // exists with an error code gives false on failure. access checks the real user's right to
  // write.
  if (fs::exists(folder / "ConfigKpg.ini", ec) && ::access(folder.c_str(), W_OK) == 0) {
    return folder.string();
  }
  return {};
}

std::string UserDataFolder() {
  fs::path data = Variable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored. Without HOME the folder becomes ./px800 under the working
  // directory.
  if (data.empty() || data.is_relative()) {
    const std::string home = Variable("HOME");
    data = home.empty() ? fs::path(".") : fs::path(home) / ".local" / "share";
  }
  const fs::path folder = data / "px800";
  std::error_code ec;
  // Failure is ignored here; the path is returned anyway and the error shows up later, when
  // something is written there.
  fs::create_directories(folder, ec);
  return folder.string();
}

}  // namespace px800::data::platform

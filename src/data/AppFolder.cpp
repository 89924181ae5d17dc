#include "data/AppFolder.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace px800::data {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

AppFolder FindAppFolder(const std::string& option) {
  if (!option.empty()) return {option, "--app-dir"};
  if (std::string home = Variable("PX800_HOME"); !home.empty()) return {home, "$PX800_HOME"};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path folder = exe.parent_path();
    if (fs::exists(folder / "ConfigKpg.ini", ec) && ::access(folder.c_str(), W_OK) == 0) {
      return {folder.string(), "the program's folder"};
    }
  }
  fs::path data = Variable("XDG_DATA_HOME");
  if (data.empty() || data.is_relative()) {
    const std::string home = Variable("HOME");
    data = home.empty() ? fs::path(".") : fs::path(home) / ".local" / "share";
  }
  const fs::path folder = data / "px800";
  fs::create_directories(folder, ec);  // a folder that cannot be made is told by the caller
  return {folder.string(), "the user's data folder"};
}

std::string ResolveAppDir(const std::string& option) {
  return FindAppFolder(option).Path;
}

}  // namespace px800::data

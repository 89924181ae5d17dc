#include "serial/PortHolders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

namespace px800::serial {

std::optional<PortHolder> FindOtherHolder(const std::string& devicePath,
                                          const std::filesystem::path& procRoot) {
  namespace fs = std::filesystem;
  struct stat device {};
  if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& process : fs::directory_iterator(procRoot, ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid == self ||
        !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      // Only files under /dev are looked at closer: stat on any other (a file on a network
      // mount that hangs) could wait.
      char target[16] = {};
      if (::readlink(fd.path().c_str(), target, sizeof target - 1) < 5 ||
          std::string_view(target).substr(0, 5) != "/dev/") {
        continue;
      }
      struct stat file {};
      // stat follows the descriptor's link to the file it has open.
      if (::stat(fd.path().c_str(), &file) != 0 || !S_ISCHR(file.st_mode) ||
          file.st_rdev != device.st_rdev) {
        continue;
      }
      PortHolder holder{std::stoi(pid), {}};
      std::ifstream comm(process.path() / "comm");
      std::getline(comm, holder.Name);
      return holder;
    }
  }
  return std::nullopt;
}

}  // namespace px800::serial

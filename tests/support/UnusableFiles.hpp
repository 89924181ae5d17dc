#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::test {

// A file the programs cannot read whole, and the reason they give after its quoted name.
struct UnusableFile {
  std::string Path;
  std::string Reason;
};

// A file this user may not read, or nothing. chmod stops nobody running as root, so there the
// file is a link to /proc/self/mem, which no process can read from its start.
inline std::optional<UnusableFile> MakeUnreadableFile(const TempDir& dir, const std::string& name) {
  const std::string path = dir.Write(name, ":00000001FF\n");
  ::chmod(path.c_str(), 0);
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return UnusableFile{path, "Permission denied"};
  ::close(fd);
  std::filesystem::remove(path);
  char byte = 0;
  const int mem = ::open("/proc/self/mem", O_RDONLY);
  const bool refused = mem >= 0 && ::read(mem, &byte, 1) < 0 && errno == EIO;
  if (mem >= 0) ::close(mem);
  if (!refused) return std::nullopt;
  std::filesystem::create_symlink("/proc/self/mem", path);
  return UnusableFile{path, "Input/output error"};
}

// For a file name extension ("hex"): a missing file, a folder, a pipe with no writer (a read
// would wait for ever), a link to /dev/zero (a read would never end), a sparse file of 8 GiB,
// and an unreadable file when this user can have one (said when not).
inline std::vector<UnusableFile> MakeUnusableFiles(const TempDir& dir, const std::string& ext) {
  namespace fs = std::filesystem;
  std::vector<UnusableFile> files;
  files.push_back({dir / ("missing." + ext), "No such file or directory"});
  fs::create_directory(dir / ("folder." + ext));
  dir.Write("folder." + ext + "/inside", "x");
  files.push_back({dir / ("folder." + ext), "it is a folder, not a regular file"});
  ::mkfifo((dir / ("pipe." + ext)).c_str(), 0600);
  files.push_back({dir / ("pipe." + ext), "it is a pipe, not a regular file"});
  fs::create_symlink("/dev/zero", dir / ("zero." + ext));
  files.push_back({dir / ("zero." + ext), "it is a device, not a regular file"});
  fs::resize_file(dir.Write("huge." + ext, ""), std::uintmax_t{8} << 30);  // takes no disk
  files.push_back({dir / ("huge." + ext), "it is larger than 256 MiB"});
  if (const auto unreadable = MakeUnreadableFile(dir, "unreadable." + ext)) {
    files.push_back(*unreadable);
  } else {
    std::cout << "[  SKIPPED ] the unreadable ." << ext
              << " file: this user reads a file of mode 000, and /proc/self/mem\n";
  }
  return files;
}

}  // namespace px800::test

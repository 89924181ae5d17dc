/*
 * Finds the units' USB serial adapters on Linux and tests whether a port is free. ScanSerialPorts
 * takes the device-backed ttys from detail::ListTtys, keeps those whose driver IsUnitsDriver
 * accepts and the probe passes, and orders them by UsbPlace. CanOpenExclusively, the default
 * probe, tries the same open and lock as a real open and then lets both go.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "serial/PortHolders.hpp"
#include "serial/PortList.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/texts.hpp"

namespace px800::serial {

bool CanOpenExclusively(const std::string& devicePath) {
  // A port that another process is found to hold counts as busy without being opened.
  if (FindOtherHolder(devicePath)) return false;
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock is only tried: closing the descriptor drops it, so the answer holds just for this
  // moment and OpenPort must lock again.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::vector<std::string> ScanSerialPorts(const std::filesystem::path& sysfsRoot,
                                         const PortProbe& probe) {
  std::vector<std::pair<detail::UsbPlace, std::string>> found;
  for (detail::SysfsTty& tty : detail::ListTtys(sysfsRoot)) {
    if (!detail::IsUnitsDriver(tty.Driver)) continue;
    std::string path = "/dev/" + tty.Name;
    if (!probe(path)) continue;
    found.emplace_back(std::move(tty.Place), std::move(path));
  }
  // Pairs compare by UsbPlace first (bus, then hub ports as numbers, then interface), so 1-1.2
  // ({1,2}) comes before 1-1.10 ({1,10}); a tty with no USB place keeps Bus 1 << 30 and sorts
  // last.
  std::sort(found.begin(), found.end());
  std::vector<std::string> ports;
  for (auto& [place, path] : found) ports.push_back(std::move(path));
  return ports;
}

std::string NoAdapterNote(const std::string& appDir, const std::filesystem::path& sysfsRoot) {
  // The note names the directory that was scanned, sysfsRoot/class/tty.
  return fmt::format(texts::kNoAdapter, appDir, (sysfsRoot / "class" / "tty").string());
}

}  // namespace px800::serial

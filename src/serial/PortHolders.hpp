#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace px800::serial {

// A process that has a device open.
struct PortHolder {
  int Pid = 0;
  std::string Name;  // its command name
};

// Another process (not this one) that has the device at devicePath open, as far as the
// processes under procRoot can be seen: an advisory lock keeps out only programs that take
// the same lock, so before a port is opened (which sets its line and can raise its control
// lines) we look, as fuser does, at every process's open files. Nothing on Windows, where an
// open port is not opened a second time.
std::optional<PortHolder> FindOtherHolder(const std::string& devicePath,
                                          const std::filesystem::path& procRoot = "/proc");

}  // namespace px800::serial

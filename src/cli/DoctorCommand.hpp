#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace px800::cli {

// px800-cli doctor: for each serial device on USB and each port ConfigKpg.ini names, whether
// the unit's port is usable by this user now, and for each problem the line that fixes it;
// then what on the machine is in the way (ModemManager, brltty, a missing udev rule).
// Exit status 0 when every port of the port list is usable, 3 when the list is empty, else 1.
struct DoctorOptions {
  std::string AppDir;
  std::filesystem::path SysfsRoot = "/sys";
  bool Json = false;
};

int RunDoctor(const DoctorOptions& options, std::ostream& out, std::ostream& err);

}  // namespace px800::cli

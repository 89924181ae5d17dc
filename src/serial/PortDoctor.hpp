#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/PortHolders.hpp"
#include "serial/PortList.hpp"

namespace px800::serial {

// The user whose right to open a device file is judged.
struct DoctorUser {
  unsigned Uid = 0;
  unsigned Gid = 0;
  std::vector<unsigned> Groups;  // this session's supplementary groups
  std::string Name;              // as the group file lists a group's members
  static DoctorUser OfThisProcess();
};

// Where the doctor looks. On a running system the defaults; a test points them into a folder
// of its own and fixes the user. Linux's: Windows has none of these, and its doctor asks the
// system itself.
struct DoctorRoots {
  std::filesystem::path Sysfs = "/sys";
  std::filesystem::path Proc = "/proc";
  std::filesystem::path Devices;  // put before a device path: empty on a running system
  std::vector<std::filesystem::path> UdevRules = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                  "/lib/udev/rules.d"};
  std::filesystem::path GroupFile = "/etc/group";
  DoctorUser User = DoctorUser::OfThisProcess();
};

enum class ProblemKind {
  Missing,            // a DEV line names a device that is not there
  WindowsName,        // a DEV line names COMn
  NoDeviceFile,       // the kernel has the tty, /dev has no file for it
  Held,               // another process has it open
  NotInGroup,         // the device's group would allow it; the user is not in it
  GroupNotInSession,  // the user was added to that group after this session started
  ModeForbids,        // neither owner, group nor mode lets this user open it
  Refused,            // the bits allow it, the system still refuses (an access list)
  ModemManager,
  Brltty,
  NoUdevRule,
};

// A stable name for scripts ("not-in-group").
std::string_view KindName(ProblemKind kind);

struct DoctorProblem {
  ProblemKind Kind;
  std::string Text;
  std::string Fix;  // one line
};

struct PortFinding {
  std::string Device;                // as the program opens it: "/dev/ttyUSB0"
  std::vector<std::string> Sources;  // "scan", "ConfigKpg.ini DEV1"
  std::string Driver;                // empty when the kernel names none
  std::string UsbPath;               // "1-1.2:1.0"
  std::string UsbId;                 // "0403:6001"
  bool UnitsDriver = false;          // ftdi_sio or cp210x
  // In the program's port list: a DEV line of ConfigKpg.ini or, when there is no such file, a
  // scanned adapter of the units' kinds. Only these count for the verdict.
  bool Listed = false;
  bool Exists = false;
  std::optional<PortHolder> Holder;
  bool MayOpen = false;  // this user may open it for reading and writing
  std::string Group;     // the device file's group
  std::vector<std::string> Notes;
  std::vector<DoctorProblem> Problems;
  bool Usable() const { return Exists && !Holder && MayOpen; }
};

// The machine-wide findings; warnings only, they make no port unusable.
struct SystemFindings {
  bool Examined = true;                    // false on Windows, which has none of these
  std::optional<PortHolder> ModemManager;  // the process, when it runs
  std::optional<PortHolder> Brltty;
  std::filesystem::path UdevRule;  // the 60-px800.rules found, empty when none
  std::vector<DoctorProblem> Warnings;
};

struct DoctorReport {
  std::vector<PortFinding> Ports;  // ConfigKpg.ini's in its order, then the others by socket
  SystemFindings System;
  std::vector<std::string> Notes;  // about ConfigKpg.ini itself
  int ListedCount() const;
  // Ports are listed and every listed one is usable.
  bool Usable() const;
};

// Looks at every serial device on USB that sysfs shows and every port ConfigKpg.ini in appDir
// names: is it there, does another process hold it, may this user open it; and at the
// machine: ModemManager, brltty, the udev rule. On Windows at every USB serial adapter that
// has a COM port and every port ConfigKpg.ini names, by opening each a moment.
DoctorReport Examine(const DoctorRoots& roots, const std::filesystem::path& appDir);

// The report as a technician reads it: a block per port with each problem and its fix, the
// machine's findings, and a last line saying whether every listed port is usable.
std::string DoctorText(const DoctorReport& report);

namespace detail {

// ConfigKpg.ini of appDir, as the doctor reads it: nothing when there is no such file, no port
// when it cannot be read; what is wrong with it goes to notes.
std::optional<ConnectionFile> ReadPortList(const std::filesystem::path& appDir,
                                           std::vector<std::string>& notes);

void AddProblem(PortFinding& port, ProblemKind kind, std::string text, std::string fix);

}  // namespace detail

}  // namespace px800::serial

#include "serial/PortDoctor.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "data/FileIo.hpp"
#include "serial/PortList.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/texts.hpp"

namespace px800::serial {
namespace {

namespace fs = std::filesystem;

struct Group {
  std::string Name;
  std::vector<std::string> Members;
};

// name:password:gid:member,member
std::map<unsigned, Group> ReadGroups(const fs::path& file) {
  std::map<unsigned, Group> groups;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (fields.size() < 3 || fields[2].empty() ||
        !std::all_of(fields[2].begin(), fields[2].end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    Group group{fields[0], {}};
    if (fields.size() > 3) {
      std::string_view members = fields[3];
      while (!members.empty()) {
        const std::size_t comma = std::min(members.find(','), members.size());
        if (comma > 0) group.Members.emplace_back(members.substr(0, comma));
        members.remove_prefix(std::min(comma + 1, members.size()));
      }
    }
    groups.emplace(static_cast<unsigned>(std::stoul(fields[2])), std::move(group));
  }
  return groups;
}

bool IsNumber(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A port named as on Windows ("COM3"), as a ConfigKpg.ini carried over from there has.
bool IsWindowsName(std::string_view name) {
  return name.size() > 3 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com") &&
         IsNumber(name.substr(3));
}

fs::path FileOf(const DoctorRoots& roots, const std::string& device) {
  return roots.Devices.empty() ? fs::path(device)
                               : roots.Devices / fs::path(device).relative_path();
}

void AddProblem(PortFinding& port, ProblemKind kind, std::string text, std::string fix) {
  port.Problems.push_back({kind, std::move(text), std::move(fix)});
}

// Whether the user may open the file for reading and writing, from its owner, group and mode
// as the kernel decides it; and, when not, what would let them.
void JudgeAccess(const DoctorRoots& roots, const std::map<unsigned, Group>& groups,
                 const fs::path& file, const struct stat& st, PortFinding& port) {
  const DoctorUser& user = roots.User;
  const unsigned gid = st.st_gid;
  const auto known = groups.find(gid);
  port.Group = known != groups.end() ? known->second.Name : std::to_string(gid);
  const bool inSession = user.Gid == gid || std::find(user.Groups.begin(), user.Groups.end(),
                                                      gid) != user.Groups.end();
  const unsigned mode = st.st_mode & 07777;
  const bool owner = st.st_uid == user.Uid;
  if (user.Uid == 0) {
    port.MayOpen = true;
  } else if (owner) {
    port.MayOpen = (mode & 0600) == 0600;
  } else if (inSession) {
    port.MayOpen = (mode & 060) == 060;
  } else {
    port.MayOpen = (mode & 06) == 06;
  }
  // On the real tree the kernel has the last word: an access list can grant what the mode
  // does not (logind gives the seat's user its devices so) or refuse what it does.
  if (roots.Devices.empty() && user.Uid == ::getuid()) {
    const bool granted = ::access(file.c_str(), R_OK | W_OK) == 0;
    if (granted) {
      port.MayOpen = true;
      return;
    }
    if (port.MayOpen) {
      port.MayOpen = false;
      AddProblem(port, ProblemKind::Refused,
                 fmt::format(texts::kDoctorRefused, std::strerror(errno)),
                 fmt::format(texts::kDoctorFixRefused, port.Device));
      return;
    }
  }
  if (port.MayOpen) return;
  if (!owner && !inSession && (mode & 060) == 060) {
    const bool listed = known != groups.end() &&
                        std::find(known->second.Members.begin(), known->second.Members.end(),
                                  user.Name) != known->second.Members.end();
    if (listed) {
      AddProblem(port, ProblemKind::GroupNotInSession,
                 fmt::format(texts::kDoctorGroupNotInSession, port.Group, mode),
                 std::string(texts::kDoctorFixGroupNotInSession));
    } else {
      AddProblem(port, ProblemKind::NotInGroup,
                 fmt::format(texts::kDoctorNotInGroup, port.Group, mode),
                 fmt::format(texts::kDoctorFixNotInGroup, port.Group));
    }
    return;
  }
  AddProblem(port, ProblemKind::ModeForbids,
             fmt::format(texts::kDoctorModeForbids, mode, st.st_uid, port.Group),
             std::string(texts::kDoctorFixModeForbids));
}

// The first process under procRoot whose command name is name.
std::optional<PortHolder> FindProcess(const fs::path& procRoot, std::string_view name) {
  std::error_code ec;
  std::optional<PortHolder> found;
  for (const auto& process : fs::directory_iterator(procRoot, ec)) {
    const std::string pid = process.path().filename().string();
    if (!IsNumber(pid)) continue;
    std::ifstream comm(process.path() / "comm");
    std::string command;
    std::getline(comm, command);
    // The lowest pid: the daemon rather than a helper it started.
    if (command == name && (!found || std::stoi(pid) < found->Pid)) {
      found = PortHolder{std::stoi(pid), command};
    }
  }
  return found;
}

SystemFindings ExamineSystem(const DoctorRoots& roots) {
  SystemFindings system;
  system.ModemManager = FindProcess(roots.Proc, "ModemManager");
  system.Brltty = FindProcess(roots.Proc, "brltty");
  for (const fs::path& folder : roots.UdevRules) {
    std::error_code ec;
    if (fs::exists(folder / "60-px800.rules", ec)) {
      system.UdevRule = folder / "60-px800.rules";
      break;
    }
  }
  // The rule tells ModemManager to leave the adapters alone; without it, it is in the way.
  if (system.ModemManager && system.UdevRule.empty()) {
    system.Warnings.push_back({ProblemKind::ModemManager,
                               fmt::format(texts::kDoctorModemManager, system.ModemManager->Pid),
                               std::string(texts::kDoctorFixModemManager)});
  }
  if (system.Brltty) {
    system.Warnings.push_back({ProblemKind::Brltty,
                               fmt::format(texts::kDoctorBrltty, system.Brltty->Pid),
                               std::string(texts::kDoctorFixBrltty)});
  }
  if (system.UdevRule.empty()) {
    system.Warnings.push_back({ProblemKind::NoUdevRule, std::string(texts::kDoctorNoUdevRule),
                               std::string(texts::kDoctorFixNoUdevRule)});
  }
  return system;
}

PortFinding FromSysfs(detail::SysfsTty tty) {
  PortFinding port;
  port.Device = "/dev/" + tty.Name;
  port.Driver = std::move(tty.Driver);
  port.UsbPath = std::move(tty.UsbPath);
  port.UsbId = std::move(tty.UsbId);
  port.UnitsDriver = detail::IsUnitsDriver(port.Driver);
  return port;
}

// The kernel's name of the tty a device path leads to: /dev/serial/by-id/... is a link.
std::string TtyNameOf(const DoctorRoots& roots, const std::string& device) {
  std::error_code ec;
  const fs::path real = fs::canonical(FileOf(roots, device), ec);
  return (ec ? fs::path(device) : real).filename().string();
}

}  // namespace

DoctorUser DoctorUser::OfThisProcess() {
  DoctorUser user;
  user.Uid = ::getuid();
  user.Gid = ::getgid();
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
  for (int i = 0; i < got; ++i) user.Groups.push_back(groups[static_cast<std::size_t>(i)]);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(user.Uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    user.Name = found->pw_name;
  }
  return user;
}

std::string_view KindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::Missing:
      return "missing";
    case ProblemKind::WindowsName:
      return "windows-name";
    case ProblemKind::NoDeviceFile:
      return "no-device-file";
    case ProblemKind::Held:
      return "held";
    case ProblemKind::NotInGroup:
      return "not-in-group";
    case ProblemKind::GroupNotInSession:
      return "group-not-in-session";
    case ProblemKind::ModeForbids:
      return "mode-forbids";
    case ProblemKind::Refused:
      return "refused";
    case ProblemKind::ModemManager:
      return "modemmanager";
    case ProblemKind::Brltty:
      return "brltty";
    case ProblemKind::NoUdevRule:
      return "no-udev-rule";
  }
  return "?";
}

int DoctorReport::ListedCount() const {
  return static_cast<int>(
      std::count_if(Ports.begin(), Ports.end(), [](const PortFinding& p) { return p.Listed; }));
}

bool DoctorReport::Usable() const {
  return ListedCount() > 0 && std::all_of(Ports.begin(), Ports.end(), [](const PortFinding& p) {
           return !p.Listed || p.Usable();
         });
}

DoctorReport Examine(const DoctorRoots& roots, const std::filesystem::path& appDir) {
  DoctorReport report;

  // Every serial device on USB, and whatever else the units' drivers have bound, by socket.
  std::vector<std::pair<detail::UsbPlace, PortFinding>> scanned;
  for (detail::SysfsTty& tty : detail::ListTtys(roots.Sysfs)) {
    if (tty.UsbPath.empty() && !detail::IsUnitsDriver(tty.Driver)) continue;
    detail::UsbPlace place = tty.Place;
    scanned.emplace_back(std::move(place), FromSysfs(std::move(tty)));
    scanned.back().second.Sources.emplace_back(texts::kDoctorFromScan);
  }
  std::sort(scanned.begin(), scanned.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // ConfigKpg.ini's ports, in its order, each joined with the scanned device it leads to.
  const fs::path config = appDir / "ConfigKpg.ini";
  std::error_code ec;
  const bool haveFile = fs::exists(config, ec);
  std::map<std::string, int> channelOf;  // device -> its first DEV line's number
  if (haveFile) {
    data::FileContents contents;
    std::string error;
    if (!data::ReadWholeFile(config.string(), contents, error)) {
      report.Notes.push_back(error);
    } else {
      const ConnectionFile file = ParseConnectionFile(contents.Text());
      for (const auto& line : file.IgnoredLines) {
        report.Notes.push_back(fmt::format(texts::kIgnoredDevLine, line));
      }
      if (file.Ports.empty()) {
        std::string note = fmt::format(texts::kNoPortInFile, config.string());
        if (file.HeaderOnFirstLine && !file.HeaderFound) note += texts::kHeaderOnFirstLine;
        report.Notes.push_back(std::move(note));
      }
      for (std::size_t i = 0; i < file.Ports.size(); ++i) {
        const int channel = file.Channels[i];
        const std::string device = detail::DevicePath(file.Ports[i]);
        const std::string tty = TtyNameOf(roots, device);
        const std::string source = fmt::format(texts::kDoctorFromFile, channel);
        auto same = std::find_if(report.Ports.begin(), report.Ports.end(),
                                 [&](const PortFinding& p) { return p.Device == device; });
        if (same != report.Ports.end()) {
          same->Sources.push_back(source);
          continue;
        }
        const auto seen = std::find_if(scanned.begin(), scanned.end(), [&](const auto& s) {
          return s.second.Device == "/dev/" + tty;
        });
        PortFinding port;
        if (seen != scanned.end()) {
          port = std::move(seen->second);
          scanned.erase(seen);
        } else if (auto known = detail::ReadTty(roots.Sysfs, tty)) {
          port = FromSysfs(std::move(*known));
        }
        port.Device = device;
        port.Sources.push_back(source);
        port.Listed = true;
        if (IsWindowsName(file.Ports[i])) {
          AddProblem(port, ProblemKind::WindowsName,
                     fmt::format(texts::kDoctorWindowsName, channel, file.Ports[i]),
                     fmt::format(texts::kDoctorFixWindowsName, channel));
        }
        channelOf.emplace(device, channel);
        report.Ports.push_back(std::move(port));
      }
    }
  }
  for (auto& [place, port] : scanned) {
    // Without ConfigKpg.ini the program lists the adapters of the units' kinds it finds.
    port.Listed = !haveFile && port.UnitsDriver;
    if (haveFile) port.Notes.emplace_back(texts::kDoctorNotInFile);
    if (!port.UnitsDriver) {
      port.Notes.push_back(port.Driver.empty()
                               ? std::string(texts::kDoctorNoDriver)
                               : fmt::format(texts::kDoctorForeignDriver, port.Driver));
    }
    report.Ports.push_back(std::move(port));
  }

  const auto groups = ReadGroups(roots.GroupFile);
  for (PortFinding& port : report.Ports) {
    const fs::path file = FileOf(roots, port.Device);
    struct stat st {};
    port.Exists = ::stat(file.c_str(), &st) == 0;
    if (!port.Exists) {
      const auto channel = channelOf.find(port.Device);
      if (channel == channelOf.end()) {
        AddProblem(port, ProblemKind::NoDeviceFile,
                   fmt::format(texts::kDoctorNoDeviceFile,
                               fs::path(port.Device).filename().string(), port.Device),
                   std::string(texts::kDoctorFixNoDeviceFile));
      } else if (port.Problems.empty()) {
        AddProblem(port, ProblemKind::Missing, fmt::format(texts::kDoctorMissing, port.Device),
                   fmt::format(texts::kDoctorFixMissing, channel->second));
      }
      continue;
    }
    port.Holder = FindOtherHolder(file.string(), roots.Proc);
    if (port.Holder) {
      const PortHolder& h = *port.Holder;
      AddProblem(port, ProblemKind::Held, fmt::format(texts::kDoctorHeld, h.Name, h.Pid),
                 h.Name == "ModemManager"
                     ? std::string(texts::kDoctorFixModemManager)
                     : fmt::format(texts::kDoctorFixHeld, h.Name, h.Pid, h.Pid));
    }
    JudgeAccess(roots, groups, file, st, port);
  }

  report.System = ExamineSystem(roots);
  return report;
}

namespace {

// The doctor's lines; English, for technicians.
constexpr std::string_view kPortSource = "  source:   {}\n";
constexpr std::string_view kPortDriver = "  driver:   {}\n";
constexpr std::string_view kPortUsbPath = "  USB path: {}\n";
constexpr std::string_view kNone = "-";
constexpr std::string_view kUsable = "  ok: usable\n";
constexpr std::string_view kNote = "{}note: {}\n";
constexpr std::string_view kProblem = "{}problem: {}\n{}  fix: {}\n";
constexpr std::string_view kWarning = "  warning: {}\n    fix: {}\n";
constexpr std::string_view kSystem = "system\n";
constexpr std::string_view kProcess = "  {}: running (pid {})\n";
constexpr std::string_view kNoProcess = "  {}: not running\n";
constexpr std::string_view kUdevRule = "  udev rule: {}\n";
constexpr std::string_view kNoUdevRule = "  udev rule: not installed\n";
constexpr std::string_view kAllUsable = "{} of {} listed ports usable: ready\n";
constexpr std::string_view kSomeUnusable = "{} of {} listed ports usable: fix the problems above\n";
constexpr std::string_view kNoListedPort =
    "no port in the port list: plug a unit in, or name its port in ConfigKpg.ini\n";

std::string Joined(const std::vector<std::string>& parts) {
  return parts.empty() ? std::string(kNone) : fmt::format("{}", fmt::join(parts, ", "));
}

std::string DriverLine(const PortFinding& port) {
  if (port.Driver.empty()) return std::string(kNone);
  if (port.UsbId.empty()) return port.Driver;
  return fmt::format("{} (USB {})", port.Driver, port.UsbId);
}

void WriteProblems(std::ostream& out, const std::vector<DoctorProblem>& problems,
                   std::string_view indent) {
  for (const DoctorProblem& p : problems)
    out << fmt::format(kProblem, indent, p.Text, indent, p.Fix);
}

}  // namespace

std::string DoctorText(const DoctorReport& report) {
  std::ostringstream out;
  for (const std::string& note : report.Notes) out << fmt::format(kNote, "", note);
  for (const PortFinding& port : report.Ports) {
    out << port.Device << '\n';
    out << fmt::format(kPortSource, Joined(port.Sources));
    out << fmt::format(kPortDriver, DriverLine(port));
    out << fmt::format(kPortUsbPath, port.UsbPath.empty() ? kNone : port.UsbPath);
    for (const std::string& note : port.Notes) out << fmt::format(kNote, "  ", note);
    if (port.Usable()) out << kUsable;
    WriteProblems(out, port.Problems, "  ");
  }
  out << kSystem;
  const std::pair<const char*, const std::optional<serial::PortHolder>*> processes[] = {
      {"ModemManager", &report.System.ModemManager}, {"brltty", &report.System.Brltty}};
  for (const auto& [name, process] : processes) {
    out << (*process ? fmt::format(kProcess, name, (*process)->Pid)
                     : fmt::format(kNoProcess, name));
  }
  out << (report.System.UdevRule.empty() ? std::string(kNoUdevRule)
                                         : fmt::format(kUdevRule, report.System.UdevRule.string()));
  for (const DoctorProblem& w : report.System.Warnings) out << fmt::format(kWarning, w.Text, w.Fix);
  const int listed = report.ListedCount();
  const auto usable = std::count_if(report.Ports.begin(), report.Ports.end(),
                                    [](const PortFinding& p) { return p.Listed && p.Usable(); });
  if (listed == 0) {
    out << kNoListedPort;
  } else if (report.Usable()) {
    out << fmt::format(kAllUsable, usable, listed);
  } else {
    out << fmt::format(kSomeUnusable, usable, listed);
  }
  return out.str();
}

}  // namespace px800::serial

/*
 * Builds the Linux DoctorReport from the tree DoctorRoots points at, so a test can substitute its
 * own sysfs, proc, device folder, udev folders, group file and user. Examine first scans sysfs for
 * ttys on USB or bound to the units' drivers and sorts them by socket. It then walks
 * ConfigKpg.ini's DEV ports in order, pairing each with the scanned tty its path resolves to and
 * removing that tty from the scan so it appears once. Leftover scanned ttys follow, and they are
 * listed only when there is no port list. Each port is then checked with stat, searched for
 * another holder and judged by JudgeAccess against the group file, which is read once;
 * machine-wide findings come last.
 */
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
#include <utility>

#include <fmt/format.h>

#include "serial/PortDoctor.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/texts.hpp"

namespace px800::serial {
namespace {

namespace fs = std::filesystem;
using detail::AddProblem;

// One group-file entry: the group's name and the user names listed as its members.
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
    // Splits on every colon; the last piece runs to the line's end because substr treats npos -
    // start as "to the end", so "a:x:20:b,c" gives four fields.
    for (std::size_t start = 0;;) {
      const std::size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    // Lines with fewer than three fields, or whose gid is empty or not all digits, are skipped, so
    // blank or malformed lines add nothing.
    if (fields.size() < 3 || fields[2].empty() ||
        !std::all_of(fields[2].begin(), fields[2].end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    Group group{fields[0], {}};
    if (fields.size() > 3) {
      std::string_view members = fields[3];
      // Empty pieces from doubled or trailing commas are dropped: "b,,c," gives b and c.
      while (!members.empty()) {
        const std::size_t comma = std::min(members.find(','), members.size());
        if (comma > 0) group.Members.emplace_back(members.substr(0, comma));
        members.remove_prefix(std::min(comma + 1, members.size()));
      }
    }
    // emplace keeps the first entry when two lines share a gid.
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
  // Only an all-upper or all-lower prefix matches, and digits must follow: "COM3" and "com12"
  // match, "COM", "Com3" and "COMx" do not.
  return name.size() > 3 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com") &&
         IsNumber(name.substr(3));
}

// With Devices empty the path is used as is; otherwise its root is dropped and it goes under
// Devices, so "/dev/ttyUSB0" under "/tmp/t" becomes "/tmp/t/dev/ttyUSB0".
fs::path FileOf(const DoctorRoots& roots, const std::string& device) {
  return roots.Devices.empty() ? fs::path(device)
                               : roots.Devices / fs::path(device).relative_path();
}

// Whether the user may open the file for reading and writing, from its owner, group and mode
// as the kernel decides it; and, when not, what would let them.
void JudgeAccess(const DoctorRoots& roots, const std::map<unsigned, Group>& groups,
                 const fs::path& file, const struct stat& st, PortFinding& port) {
  const DoctorUser& user = roots.User;
  const unsigned gid = st.st_gid;
  const auto known = groups.find(gid);
  // Falls back to the numeric gid when the group file has no entry for it.
  port.Group = known != groups.end() ? known->second.Name : std::to_string(gid);
  const bool inSession = user.Gid == gid || std::find(user.Groups.begin(), user.Groups.end(),
                                                      gid) != user.Groups.end();
  // One permission class is picked as the kernel picks it. Root passes outright. Otherwise the
  // owner's bits apply if the uid matches, else the group's bits if the file's gid is the user's
  // primary or a session group, else the others' bits. Read and write must both be set. For mode
  // 0660 and a user outside the group, the others' bits are 0, so MayOpen is false.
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
    // access is asked only for the real device tree and only when the judged user is this
    // process's own uid, since access answers for the calling process; a grant overrides the
    // mode's verdict and adds no problem.
    const bool granted = ::access(file.c_str(), R_OK | W_OK) == 0;
    if (granted) {
      port.MayOpen = true;
      return;
    }
    // The mode allowed it yet access refused, so the port gets Refused with errno's text from that
    // call; if the mode had refused too, the diagnosis below explains why.
    if (port.MayOpen) {
      port.MayOpen = false;
      AddProblem(port, ProblemKind::Refused,
                 fmt::format(texts::kDoctorRefused, std::strerror(errno)),
                 fmt::format(texts::kDoctorFixRefused, port.Device));
      return;
    }
  }
  if (port.MayOpen) return;
  // The group bits would allow it, so membership decides. If the group file lists the user's name,
  // the membership is not among this session's groups (GroupNotInSession). Otherwise the user is
  // not a member at all.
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
  // Reached when the owner bits refuse the owner, the group bits refuse a session member, or
  // neither group nor other bits grant read and write.
  AddProblem(port, ProblemKind::ModeForbids,
             fmt::format(texts::kDoctorModeForbids, mode, st.st_uid, port.Group),
             std::string(texts::kDoctorFixModeForbids));
}

// The first process under procRoot whose command name is name.
std::optional<PortHolder> FindProcess(const fs::path& procRoot, std::string_view name) {
  std::error_code ec;
  std::optional<PortHolder> found;
  // An unreadable procRoot leaves the iterator at its end through ec, so nothing is found;
  // non-numeric entries are skipped and comm's first line is taken as the command name.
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
  // Folders are searched in UdevRules' order and the first one holding the rule file wins.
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
  // A running brltty always warns, rule or not; with no rule, a running ModemManager gives two
  // warnings, its own and NoUdevRule.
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
  // Device is "/dev/" plus the kernel's tty name; Listed, Exists and the access fields keep their
  // defaults until Examine sets them.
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
  // canonical resolves every link, so a by-id path yields the tty name it points to; when
  // resolving fails, as for a path that is not there, the last part of the path as written is
  // used.
  const fs::path real = fs::canonical(FileOf(roots, device), ec);
  return (ec ? fs::path(device) : real).filename().string();
}

}  // namespace

DoctorUser DoctorUser::OfThisProcess() {
  DoctorUser user;
  user.Uid = ::getuid();
  user.Gid = ::getgid();
  // Called with size 0, getgroups only counts the supplementary groups; a negative count leaves
  // the list empty.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
  for (int i = 0; i < got; ++i) user.Groups.push_back(groups[static_cast<std::size_t>(i)]);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // Name stays empty when the passwd lookup fails or finds no entry.
  if (::getpwuid_r(user.Uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    user.Name = found->pw_name;
  }
  return user;
}

DoctorReport Examine(const DoctorRoots& roots, const std::filesystem::path& appDir) {
  DoctorReport report;

  // Every serial device on USB, and whatever else the units' drivers have bound, by socket.
  std::vector<std::pair<detail::UsbPlace, PortFinding>> scanned;
  for (detail::SysfsTty& tty : detail::ListTtys(roots.Sysfs)) {
    // Ttys off USB are kept only when one of the units' drivers is bound to them.
    if (tty.UsbPath.empty() && !detail::IsUnitsDriver(tty.Driver)) continue;
    // The place is copied before tty is moved into FromSysfs.
    detail::UsbPlace place = tty.Place;
    scanned.emplace_back(std::move(place), FromSysfs(std::move(tty)));
    scanned.back().second.Sources.emplace_back(texts::kDoctorFromScan);
  }
  // Sorting by place puts the scanned adapters, and so the unlisted tail of the report, in socket
  // order.
  std::sort(scanned.begin(), scanned.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // ConfigKpg.ini's ports, in its order, each joined with the scanned device it leads to.
  const std::optional<ConnectionFile> portList = detail::ReadPortList(appDir, report.Notes);
  const bool haveFile = portList.has_value();
  std::map<std::string, int> channelOf;  // device -> its first DEV line's number
  if (haveFile) {
    for (std::size_t i = 0; i < portList->Ports.size(); ++i) {
      const int channel = portList->Channels[i];
      const std::string device = detail::DevicePath(portList->Ports[i]);
      const std::string tty = TtyNameOf(roots, device);
      const std::string source = fmt::format(texts::kDoctorFromFile, channel);
      // A device path already in the report, named by an earlier DEV line, only gains this line's
      // source, so it is checked once and channelOf keeps the first channel.
      auto same = std::find_if(report.Ports.begin(), report.Ports.end(),
                               [&](const PortFinding& p) { return p.Device == device; });
      if (same != report.Ports.end()) {
        same->Sources.push_back(source);
        continue;
      }
      // Matching by resolved tty name lets a by-id link in the file find the scanned tty it leads
      // to; erasing the match keeps that tty out of the unlisted tail.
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
      // Device is the path as ConfigKpg.ini writes it, not the kernel's name, so stat and the
      // holder search look at the path the program will open.
      port.Device = device;
      port.Sources.push_back(source);
      port.Listed = true;
      if (IsWindowsName(portList->Ports[i])) {
        AddProblem(port, ProblemKind::WindowsName,
                   fmt::format(texts::kDoctorWindowsName, channel, portList->Ports[i]),
                   fmt::format(texts::kDoctorFixWindowsName, channel));
      }
      channelOf.emplace(device, channel);
      report.Ports.push_back(std::move(port));
    }
  }
  for (auto& [place, port] : scanned) {
    // Without ConfigKpg.ini the program lists the adapters of the units' kinds it finds.
    port.Listed = !haveFile && port.UnitsDriver;
    // With a port list, every leftover gets a note that it is outside it; a foreign or absent
    // driver adds a second note.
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
    // stat follows links, so a by-id path exists only if its target does.
    port.Exists = ::stat(file.c_str(), &st) == 0;
    if (!port.Exists) {
      // A missing port with no channel is a scanned one, meaning the kernel has the tty but no
      // device file is there. A missing listed port gets Missing unless it already has a problem,
      // so a COMn line reports only WindowsName. Either way the holder and access checks are
      // skipped, leaving MayOpen false.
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
      // A ModemManager holder gets the ModemManager fix; any other holder a fix built from its
      // name and pid.
      AddProblem(port, ProblemKind::Held, fmt::format(texts::kDoctorHeld, h.Name, h.Pid),
                 h.Name == "ModemManager"
                     ? std::string(texts::kDoctorFixModemManager)
                     : fmt::format(texts::kDoctorFixHeld, h.Name, h.Pid, h.Pid));
    }
    // Access is judged even for a held port, so both problems can show; Usable needs the port to
    // be free and openable.
    JudgeAccess(roots, groups, file, st, port);
  }

  // System findings come after all ports; they carry warnings only and change no port's Usable.
  report.System = ExamineSystem(roots);
  return report;
}

}  // namespace px800::serial

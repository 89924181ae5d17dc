/*
 * Holds the half of the port doctor that both platforms share: reading ConfigKpg.ini into a port
 * list with notes about it, stable script names for problem kinds, the report's verdict, and the
 * rendering of a DoctorReport as text. Each platform's Examine calls detail::ReadPortList and
 * detail::AddProblem while it fills the report, and DoctorText then only reads the finished
 * report. The verdict counts only ports whose Listed flag is set, so scanned adapters outside the
 * port list show in the text but never change its last line.
 */
#include "serial/PortDoctor.hpp"

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "data/FileIo.hpp"
#include "data/Utf8Path.hpp"
#include "serial/texts.hpp"

// The doctor's parts both systems share: the port list's reading, the verdict and the text.
namespace px800::serial {

namespace detail {

// There are three outcomes the caller can tell apart. It returns nullopt when the file is not
// there, and an error from exists also counts as absent. It returns an empty ConnectionFile, with
// the read error in notes, when the file exists but cannot be read. Otherwise it returns the
// parsed file. A present but unreadable file still counts as a port list, so Examine lists no
// scanned adapter in its place.
std::optional<ConnectionFile> ReadPortList(const std::filesystem::path& appDir,
                                           std::vector<std::string>& notes) {
  const std::filesystem::path config = appDir / "ConfigKpg.ini";
  std::error_code ec;
  if (!std::filesystem::exists(config, ec)) return std::nullopt;
  data::FileContents contents;
  std::string error;
  if (!data::ReadWholeFile(data::PathText(config), contents, error)) {
    notes.push_back(error);
    return ConnectionFile{};
  }
  ConnectionFile file = ParseConnectionFile(contents.Text());
  for (const auto& line : file.IgnoredLines) {
    notes.push_back(fmt::format(texts::kIgnoredDevLine, line));
  }
  if (file.Ports.empty()) {
    std::string note = fmt::format(texts::kNoPortInFile, data::PathText(config));
    if (file.HeaderOnFirstLine && !file.HeaderFound) note += texts::kHeaderOnFirstLine;
    notes.push_back(std::move(note));
  }
  return file;
}

void AddProblem(PortFinding& port, ProblemKind kind, std::string text, std::string fix) {
  port.Problems.push_back({kind, std::move(text), std::move(fix)});
}

}  // namespace detail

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
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "?";
}

int DoctorReport::ListedCount() const {
  return static_cast<int>(
      std::count_if(Ports.begin(), Ports.end(), [](const PortFinding& p) { return p.Listed; }));
}

// False when no port is listed, although all_of over the ports alone would then be true; unlisted
// ports pass the all_of whatever their state.
bool DoctorReport::Usable() const {
  return ListedCount() > 0 && std::all_of(Ports.begin(), Ports.end(), [](const PortFinding& p) {
           return !p.Listed || p.Usable();
         });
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

// The dash stands for no sources; otherwise {"a", "b"} gives "a, b".
std::string Joined(const std::vector<std::string>& parts) {
  return parts.empty() ? std::string(kNone) : fmt::format("{}", fmt::join(parts, ", "));
}

// Gives one of three shapes: "-" without a driver, the bare driver without a USB id, else
// "ftdi_sio (USB 0403:6001)".
std::string DriverLine(const PortFinding& port) {
  if (port.Driver.empty()) return std::string(kNone);
  if (port.UsbId.empty()) return port.Driver;
  return fmt::format("{} (USB {})", port.Driver, port.UsbId);
}

// The indent goes before both the problem line and its fix line, and the fix gets two more spaces,
// so under a port (indent two spaces) the fix sits four spaces in.
void WriteProblems(std::ostream& out, const std::vector<DoctorProblem>& problems,
                   std::string_view indent) {
  for (const DoctorProblem& p : problems)
    out << fmt::format(kProblem, indent, p.Text, indent, p.Fix);
}

// Linux's machine-wide findings: what runs in the way, and the udev rule.
void WriteSystem(std::ostream& out, const SystemFindings& system) {
  out << kSystem;
  // Pointers to the two optionals let one loop print both; *process tests whether that process was
  // found.
  const std::pair<const char*, const std::optional<serial::PortHolder>*> processes[] = {
      {"ModemManager", &system.ModemManager}, {"brltty", &system.Brltty}};
  for (const auto& [name, process] : processes) {
    out << (*process ? fmt::format(kProcess, name, (*process)->Pid)
                     : fmt::format(kNoProcess, name));
  }
  out << (system.UdevRule.empty() ? std::string(kNoUdevRule)
                                  : fmt::format(kUdevRule, system.UdevRule.string()));
  for (const DoctorProblem& w : system.Warnings) out << fmt::format(kWarning, w.Text, w.Fix);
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
    // The ok line depends on Usable alone, so an unlisted port can show it too, and any problems
    // the port carries are still printed after it.
    if (port.Usable()) out << kUsable;
    WriteProblems(out, port.Problems, "  ");
  }
  if (report.System.Examined) WriteSystem(out, report.System);
  // The usable count is taken apart from Usable(): with 3 listed ports of which 2 are usable, the
  // last line reads "2 of 3 listed ports usable: fix the problems above"; with none listed, only
  // the no-port line is written.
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

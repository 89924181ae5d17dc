/*
 * Judges the serial ports on Windows that the units may be on. It merges the ports listed in
 * ConfigKpg.ini with the adapters a scan found, then tries to open each one. Names are compared
 * after ComPortName normalises them, so a listed port and its scanned adapter become one finding
 * that keeps the adapter's driver, location and USB ID. Each finding then goes through the given
 * opener once. JudgeComOpen turns the result into the finding's state and at most one problem with
 * its fix.
 */
#include "serial/ComPortDoctor.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "serial/texts.hpp"

namespace px800::serial {
namespace {

// The doctor's texts on Windows; English, for technicians, as on Linux.
constexpr std::string_view kMissingCom = "{} is not there: Windows has no such port now";
constexpr std::string_view kFixMissingCom =
    "plug the unit in, or look its port up in Device Manager (Ports (COM & LPT)) and correct "
    "DEV{} in ConfigKpg.ini";
constexpr std::string_view kMissingName = "{} is not there: Windows has no port of that name";
constexpr std::string_view kFixMissingName =
    "write the port Device Manager shows under Ports (COM & LPT) in ConfigKpg.ini, e.g. "
    "DEV{}=COM3";
constexpr std::string_view kFixGone = "plug the adapter in again";
constexpr std::string_view kHeld =
    "in use by another program: Windows gives a COM port to one program at a time";
constexpr std::string_view kFixHeld =
    "close the program that has {} open (a terminal program, another px800 window or "
    "px800-cli), then look again";
constexpr std::string_view kRefused = "Windows refuses to open it: {}";
constexpr std::string_view kFixRefused =
    "plug the adapter in again; if it still fails, look at it in Device Manager";
constexpr std::string_view kForeignDriver =
    "driver {} is not one of the units' adapters (FTDI, Silicon Labs): the port search passes "
    "it over";

// Compares ASCII letters without regard to case. Bytes are cast to unsigned char before toupper,
// because toupper is undefined for negative char values.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The four hex digits after key ("VID_") in text, in lower case as Linux shows them.
std::string HexAfter(std::string_view text, std::string_view key) {
  // Tries every start position that leaves room for the key plus four digits. The first
  // case-insensitive key match decides the result, so a key followed by non-hex text gives empty
  // without searching further. For example, "USB\VID_0403&PID_6001" with "VID_" gives "0403".
  for (std::size_t at = 0; at + key.size() + 4 <= text.size(); ++at) {
    if (!EqualNoCase(text.substr(at, key.size()), key)) continue;
    std::string digits(text.substr(at + key.size(), 4));
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c); })) {
      return {};
    }
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digits;
  }
  return {};
}

PortFinding FromAdapter(const WindowsAdapter& adapter) {
  PortFinding port;
  const std::string com = ComPortName(adapter.Port);
  // A name that is not a COM port is kept as the adapter gave it, so it can still be matched
  // against the list and opened by that name.
  port.Device = com.empty() ? adapter.Port : com;
  port.Sources.emplace_back(texts::kDoctorFromScan);
  port.Driver = adapter.Driver;
  port.UsbPath = adapter.Location;
  port.UsbId = UsbIdOf(adapter.HardwareId);
  port.UnitsDriver = adapter.UnitsDriver;
  return port;
}

}  // namespace

std::string ComPortName(std::string_view name) {
  // Drops the device prefix so that "\\.\COM3" compares as "COM3".
  if (name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
  // The name needs at least four characters and only digits after the letters. "COM" alone and
  // "COM3a" give empty; "com12" gives "COM12".
  if (name.size() < 4 || !EqualNoCase(name.substr(0, 3), "COM") ||
      !std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return {};
  }
  return "COM" + std::string(name.substr(3));
}

std::string UsbIdOf(std::string_view hardwareId) {
  const std::string vendor = HexAfter(hardwareId, "VID_");
  const std::string product = HexAfter(hardwareId, "PID_");
  // Both IDs are required: a hardware ID that names only the vendor gives empty rather than half
  // an ID.
  if (vendor.empty() || product.empty()) return {};
  return vendor + ":" + product;
}

void JudgeComOpen(PortFinding& port, int channel, const ComOpen& opened) {
  switch (opened.Error) {
    case 0:
      port.Exists = true;
      port.MayOpen = true;
      return;
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorInvalidName: {
      port.Exists = false;
      const bool com = !ComPortName(port.Device).empty();
      // Channel 0 means no DEV line names the port, so the fix is about the adapter. Otherwise the
      // fix names the line to correct, for example DEV2 for channel 2.
      std::string fix = channel == 0 ? std::string(kFixGone)
                        : com        ? fmt::format(kFixMissingCom, channel)
                                     : fmt::format(kFixMissingName, channel);
      detail::AddProblem(
          port, ProblemKind::Missing,
          com ? fmt::format(kMissingCom, port.Device) : fmt::format(kMissingName, port.Device),
          std::move(fix));
      return;
    }
    case kErrorAccessDenied:
    case kErrorSharingViolation:
      // Windows does not say which program has it; whether this one could open it is unknown
      // while it does.
      port.Exists = true;
      port.MayOpen = false;
      port.Holder = PortHolder{};
      detail::AddProblem(port, ProblemKind::Held, std::string(kHeld),
                         fmt::format(kFixHeld, port.Device));
      return;
    // For any other error code the port is taken to exist, and the system's own message becomes
    // the problem text.
    default:
      port.Exists = true;
      port.MayOpen = false;
      detail::AddProblem(port, ProblemKind::Refused, fmt::format(kRefused, opened.Message),
                         std::string(kFixRefused));
      return;
  }
}

DoctorReport ExamineComPorts(const std::filesystem::path& appDir,
                             const std::vector<WindowsAdapter>& adapters, const ComOpener& open) {
  DoctorReport report;
  report.System.Examined = false;
  std::vector<PortFinding> scanned;
  // Listed ports take their scanned findings out of this list. What remains afterwards are
  // adapters that no DEV line named.
  for (const WindowsAdapter& adapter : adapters) scanned.push_back(FromAdapter(adapter));

  // ConfigKpg.ini's ports, in its order; COM3 and com3 are one port.
  const std::optional<ConnectionFile> portList = detail::ReadPortList(appDir, report.Notes);
  std::map<std::string, int> channelOf;  // device -> its first DEV line's number
  if (portList) {
    for (std::size_t i = 0; i < portList->Ports.size(); ++i) {
      const int channel = portList->Channels[i];
      const std::string com = ComPortName(portList->Ports[i]);
      const std::string device = com.empty() ? portList->Ports[i] : com;
      const std::string source = fmt::format(texts::kDoctorFromFile, channel);
      // A second DEV line naming the same port only adds its source. The port is still opened and
      // judged once, under the first line's channel.
      auto same = std::find_if(report.Ports.begin(), report.Ports.end(),
                               [&](const PortFinding& p) { return p.Device == device; });
      if (same != report.Ports.end()) {
        same->Sources.push_back(source);
        continue;
      }
      const auto seen = std::find_if(scanned.begin(), scanned.end(),
                                     [&](const PortFinding& p) { return p.Device == device; });
      PortFinding port;
      // Moving the finding out keeps its driver and USB details on the listed port. Erasing it
      // stops the port from being reported a second time below.
      if (seen != scanned.end()) {
        port = std::move(*seen);
        scanned.erase(seen);
      }
      // This matters when no adapter matched, because port then starts empty; with a match the
      // names are already equal.
      port.Device = device;
      port.Sources.push_back(source);
      port.Listed = true;
      channelOf.emplace(device, channel);
      report.Ports.push_back(std::move(port));
    }
  }
  for (PortFinding& port : scanned) {
    // Without ConfigKpg.ini the program lists the adapters of the units' kinds it finds.
    port.Listed = !portList && port.UnitsDriver;
    // When a port list exists, each leftover adapter gets the not-in-file note. An adapter without
    // the units' driver also gets a driver note, naming its driver or saying it has none.
    if (portList) port.Notes.emplace_back(texts::kDoctorNotInFile);
    if (!port.UnitsDriver) {
      port.Notes.push_back(port.Driver.empty() ? std::string(texts::kDoctorNoDriver)
                                               : fmt::format(kForeignDriver, port.Driver));
    }
    report.Ports.push_back(std::move(port));
  }

  // Listed ports are opened first, in file order. A port that only the scan found is judged with
  // channel 0.
  for (PortFinding& port : report.Ports) {
    const auto channel = channelOf.find(port.Device);
    JudgeComOpen(port, channel == channelOf.end() ? 0 : channel->second, open(port.Device));
  }
  return report;
}

}  // namespace px800::serial

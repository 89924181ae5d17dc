#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace px800::serial {

// The ports of a ConfigKpg.ini: the [Connection] section's DEV lines in file order.
struct ConnectionFile {
  bool HeaderFound = false;
  bool HeaderOnFirstLine = false;  // "[Connection]" on line 1, where it is not looked for
  std::vector<std::string> Ports;
  std::vector<int> Channels;  // the number of each port's DEV line, DEV3 giving 3
  // DEV lines naming a channel outside 1..10, as they stand, for the log.
  std::vector<std::string> IgnoredLines;
};

// Reads the text of ConfigKpg.ini. The header is looked for from the second line on; after
// it, keywords match in any case ("dev2=..."), a DEV line's port is the text after its first
// "=", trimmed, with its case kept (device paths are case-sensitive), and a line's trailing
// CR is dropped first, so a file written on Windows reads the same.
ConnectionFile ParseConnectionFile(std::string_view text);

// Tells whether a port can be opened exclusively right now: no other process has it open and
// nobody holds its lock.
using PortProbe = std::function<bool(const std::string& devicePath)>;
bool CanOpenExclusively(const std::string& devicePath);

// The USB serial adapters of the kinds the units use (drivers ftdi_sio and cp210x) under a
// sysfs root ("/sys" on a running system), as device paths (/dev/ttyUSB0), those the probe
// can open, ordered by their USB physical path (bus, then the chain of hub ports), so that a
// channel keeps its socket across re-plugging and reboots.
// On Windows: the FTDI and Silicon Labs adapters Windows has a COM port for, in USB location
// order; sysfsRoot is not used.
std::vector<std::string> ScanSerialPorts(const std::filesystem::path& sysfsRoot,
                                         const PortProbe& probe = CanOpenExclusively);

// Why the scan found no port, for the operator: where it looked and for what.
std::string NoAdapterNote(const std::string& appDir, const std::filesystem::path& sysfsRoot);

}  // namespace px800::serial

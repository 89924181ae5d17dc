#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// How the serial devices are named and how they look under sysfs, for the port component, the
// port search and the port doctor; not for use outside src/serial.
namespace px800::serial::detail {

// Where an adapter sits: the USB bus, the chain of hub ports, the interface number.
struct UsbPlace {
  int Bus = 1 << 30;
  std::vector<int> Ports;
  int Interface = 0;
  bool operator<(const UsbPlace& o) const {
    return std::tie(Bus, Ports, Interface) < std::tie(o.Bus, o.Ports, o.Interface);
  }
};

// A tty the kernel backs with a device (virtual consoles and ptys have none).
struct SysfsTty {
  std::string Name;     // "ttyUSB0"
  std::string Driver;   // "ftdi_sio"; empty when no driver is bound
  std::string UsbPath;  // the USB interface, "1-1.2:1.0"; empty when not on USB
  std::string UsbId;    // vendor:product of the USB device, "0403:6001"; empty when unknown
  UsbPlace Place;
};

// The device a port name stands for: a bare name ("ttyUSB0") is one under /dev; on Windows a
// bare name ("COM3") is \\.\COM3.
std::string DevicePath(const std::string& name);

// The drivers of the adapters in the units: FTDI and Silicon Labs bridges.
bool IsUnitsDriver(std::string_view driver);

// The tty named name under sysfsRoot ("/sys" on a running system), if a device backs it.
std::optional<SysfsTty> ReadTty(const std::filesystem::path& sysfsRoot, const std::string& name);

// Every tty under sysfsRoot that a device backs, in no particular order.
std::vector<SysfsTty> ListTtys(const std::filesystem::path& sysfsRoot);

}  // namespace px800::serial::detail

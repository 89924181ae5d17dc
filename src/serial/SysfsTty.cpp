/*
 * Reads what sysfs shows about each tty. ListTtys names the entries under class/tty, and ReadTty
 * resolves each one's device link, dropping ttys that have none. It then reads the bound driver's
 * name and lets ReadUsb walk the resolved path for the bus, hub ports, interface and
 * vendor:product ids. DevicePath and IsUnitsDriver hold the naming rules that the port search and
 * TComm both use.
 */
#include "serial/SysfsTty.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace px800::serial::detail {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Parses each separator-delimited piece as decimal; a piece that does not parse gives 0 and an
// empty text gives none, so "1.2.10" gives {1,2,10} and "1." gives {1}.
std::vector<int> Numbers(std::string_view text, char separator) {
  std::vector<int> out;
  while (!text.empty()) {
    // With no separator left, find gives npos and the cap makes the last piece run to the end.
    const std::size_t end = std::min(text.find(separator), text.size());
    int value = 0;
    std::from_chars(text.data(), text.data() + end, value);
    out.push_back(value);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// A missing or unreadable file gives an empty string; a trailing CR or spaces are cut so the ids
// join as bare text.
std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A USB device directory is named "bus-port.port..." and an interface "bus-port...:config.if";
// the device directory holds the vendor and product numbers.
void ReadUsb(const std::filesystem::path& device, SysfsTty& tty) {
  std::filesystem::path walked;
  std::filesystem::path usbDevice;
  // Each part that passes the test overwrites Place, so the deepest match wins: for
  // .../usb1/1-1/1-1.2/1-1.2:1.0/ttyUSB0 that is the interface, giving Bus 1, Ports {1,2} and
  // Interface 0, while usbDevice stops at .../1-1.2.
  for (const auto& part : device) {
    walked /= part;
    const std::string name = part.string();
    const std::size_t dash = name.find('-');
    // Parts such as "usb1" or "ttyUSB0" lack a leading digit and dash and are passed over.
    if (dash == std::string::npos || dash == 0 || !IsDigit(name[0])) continue;
    const std::size_t colon = name.find(':');
    // With no colon, colon - dash - 1 wraps, so a device directory's chain is the whole rest of
    // its name.
    const std::string_view chain = std::string_view(name).substr(dash + 1, colon - dash - 1);
    if (chain.empty() ||
        !std::all_of(chain.begin(), chain.end(), [](char c) { return IsDigit(c) || c == '.'; })) {
      continue;
    }
    tty.Place.Bus = Numbers(std::string_view(name).substr(0, dash), '.').front();
    tty.Place.Ports = Numbers(chain, '.');
    tty.Place.Interface = 0;
    tty.UsbPath = name;
    if (colon != std::string::npos) {
      const auto config = Numbers(std::string_view(name).substr(colon + 1), '.');
      // The interface number follows the dot in "config.if": "1.0" gives 0 and "1.2" gives 2.
      tty.Place.Interface = config.size() > 1 ? config[1] : 0;
    } else {
      usbDevice = walked;
    }
  }
  // A tty not on USB keeps an empty UsbPath and UsbId and the default Place.
  if (usbDevice.empty()) return;
  const std::string vendor = FirstLine(usbDevice / "idVendor");
  const std::string product = FirstLine(usbDevice / "idProduct");
  if (!vendor.empty() && !product.empty()) tty.UsbId = vendor + ":" + product;
}

}  // namespace

std::string DevicePath(const std::string& name) {
#ifdef _WIN32
  // COM10 and above open only as \\.\COM10; the form serves every port.
  return name.find('\\') == std::string::npos ? "\\\\.\\" + name : name;
#else
  // A name that already has a slash is taken as a path: "/dev/ttyS0" stays as it is, while
  // "ttyUSB0" becomes "/dev/ttyUSB0".
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
#endif
}

bool IsUnitsDriver(std::string_view driver) {
  return driver == "ftdi_sio" || driver == "cp210x";
}

std::optional<SysfsTty> ReadTty(const std::filesystem::path& sysfsRoot, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // canonical follows the device symlink to the real directory, whose path holds the USB chain; a
  // tty without the link fails here.
  const fs::path device = fs::canonical(sysfsRoot / "class" / "tty" / name / "device", ec);
  if (ec) return std::nullopt;
  SysfsTty tty;
  tty.Name = name;
  // Without a driver link, Driver stays empty and IsUnitsDriver rejects the tty.
  const fs::path driver = fs::canonical(device / "driver", ec);
  if (!ec) tty.Driver = driver.filename().string();
  ReadUsb(device, tty);
  return tty;
}

std::vector<SysfsTty> ListTtys(const std::filesystem::path& sysfsRoot) {
  std::vector<SysfsTty> ttys;
  std::error_code ec;
  // A missing class/tty directory sets ec and yields an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot / "class" / "tty", ec)) {
    if (auto tty = ReadTty(sysfsRoot, entry.path().filename().string())) {
      ttys.push_back(std::move(*tty));
    }
  }
  return ttys;
}

}  // namespace px800::serial::detail

#include "serial/PortList.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

#include "serial/PortHolders.hpp"

namespace px800::serial {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where an adapter sits: the USB bus, the chain of hub ports, the interface number.
struct UsbPlace {
  int Bus = 1 << 30;
  std::vector<int> Ports;
  int Interface = 0;
  bool operator<(const UsbPlace& o) const {
    return std::tie(Bus, Ports, Interface) < std::tie(o.Bus, o.Ports, o.Interface);
  }
};

std::vector<int> Numbers(std::string_view text, char separator) {
  std::vector<int> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(separator), text.size());
    int value = 0;
    std::from_chars(text.data(), text.data() + end, value);
    out.push_back(value);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// A USB device directory is named "bus-port.port..." and an interface "bus-port...:config.if".
UsbPlace PlaceOf(const std::filesystem::path& device) {
  UsbPlace place;
  for (const auto& part : device) {
    const std::string name = part.string();
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || !IsDigit(name[0])) continue;
    const std::size_t colon = name.find(':');
    const std::string_view chain = std::string_view(name).substr(dash + 1, colon - dash - 1);
    if (chain.empty() ||
        !std::all_of(chain.begin(), chain.end(), [](char c) { return IsDigit(c) || c == '.'; })) {
      continue;
    }
    place.Bus = Numbers(std::string_view(name).substr(0, dash), '.').front();
    place.Ports = Numbers(chain, '.');
    if (colon != std::string::npos) {
      const auto config = Numbers(std::string_view(name).substr(colon + 1), '.');
      place.Interface = config.size() > 1 ? config[1] : 0;
    }
  }
  return place;
}

}  // namespace

ConnectionFile ParseConnectionFile(std::string_view text) {
  ConnectionFile file;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    if (!file.HeaderFound) {
      if (line == "[Connection]") {
        if (lineNumber > 1) file.HeaderFound = true;
        if (lineNumber == 1) file.HeaderOnFirstLine = true;
      }
      continue;
    }
    if (StartsWithNoCase(line, "TOTDEV") || !StartsWithNoCase(line, "DEV")) continue;
    // DEV, one or two digits, "=", the port.
    int channel = -1;
    if (line.size() > 3 && IsDigit(line[3])) {
      channel = line[3] - '0';
      if (line.size() > 4 && IsDigit(line[4])) channel = channel * 10 + (line[4] - '0');
    }
    const std::size_t equals = line.find('=');
    if (channel < 1 || channel > 10 || equals == std::string_view::npos) {
      file.IgnoredLines.emplace_back(line);
      continue;
    }
    const std::string_view port = Trim(line.substr(equals + 1));
    if (!port.empty()) file.Ports.emplace_back(port);
  }
  return file;
}

bool CanOpenExclusively(const std::string& devicePath) {
  if (FindOtherHolder(devicePath)) return false;
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::vector<std::string> ScanSerialPorts(const std::filesystem::path& sysfsRoot,
                                         const PortProbe& probe) {
  namespace fs = std::filesystem;
  std::vector<std::pair<UsbPlace, std::string>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsRoot / "class" / "tty", ec)) {
    const std::string tty = entry.path().filename().string();
    const fs::path device = fs::canonical(entry.path() / "device", ec);
    if (ec) continue;
    const std::string driver = fs::canonical(device / "driver", ec).filename().string();
    if (ec || (driver != "ftdi_sio" && driver != "cp210x")) continue;
    const std::string path = "/dev/" + tty;
    if (!probe(path)) continue;
    found.emplace_back(PlaceOf(device), path);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> ports;
  for (auto& [place, path] : found) ports.push_back(std::move(path));
  return ports;
}

}  // namespace px800::serial

/*
 * Gives the Windows side of the port search. Adapters come from ListUsbSerialAdapters, and their
 * order is kept. A port is kept when it is flagged for the units' driver and the probe can open it
 * alone.
 */
#include <windows.h>

#include <fmt/format.h>

#include "data/WindowsText.hpp"
#include "serial/PortList.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/WindowsPorts.hpp"
#include "serial/texts.hpp"

namespace px800::serial {

// Windows gives a port to one program at a time: an open that succeeds finds it free.
bool CanOpenExclusively(const std::string& devicePath) {
  // Share mode 0 asks for sole access, so any other open handle makes this fail; the handle is
  // closed at once, which leaves the port free for OpenPort.
  const HANDLE port =
      ::CreateFileW(data::Utf16(detail::DevicePath(devicePath)).c_str(),
                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(port);
  return true;
}

std::vector<std::string> ScanSerialPorts(const std::filesystem::path&, const PortProbe& probe) {
  std::vector<std::string> ports;
  for (const WindowsAdapter& adapter : ListUsbSerialAdapters()) {
    // Both tests must pass; the probe is not asked about adapters of other drivers.
    if (adapter.UnitsDriver && probe(adapter.Port)) ports.push_back(adapter.Port);
  }
  return ports;
}

std::string NoAdapterNote(const std::string& appDir, const std::filesystem::path&) {
  return fmt::format(texts::kNoAdapterWindows, appDir);
}

}  // namespace px800::serial

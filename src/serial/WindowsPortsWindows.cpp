#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/WindowsText.hpp"
#include "serial/WindowsPorts.hpp"

// The COM ports Windows has, from SetupAPI: the devices of the Ports class that are present,
// with their port name, driver service, hardware ID and USB location.
namespace px800::serial {
namespace {

// {4d36e978-e325-11ce-bfc1-08002be10318}: the Ports (COM & LPT) device class.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A string property (the first of a list), empty when the device has none.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[1024] = {};
  DWORD type = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 4,
                                           nullptr)) {
    return {};
  }
  return data::Utf8(buffer);  // a list's first entry ends at its first NUL
}

std::string PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[64] = {};
  DWORD size = sizeof name - sizeof(wchar_t);
  DWORD type = 0;
  const LONG got =
      ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  ::RegCloseKey(key);
  return got == ERROR_SUCCESS && type == REG_SZ ? data::Utf8(name) : std::string();
}

// The location path of the device or, for an FTDI port (a child of its USB device), of its
// parent.
std::string Location(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::string path = Property(set, device, SPDRP_LOCATION_PATHS);
  if (!path.empty()) return path;
  DEVINST parent = 0;
  if (::CM_Get_Parent(&parent, device.DevInst, 0) != CR_SUCCESS) return {};
  wchar_t buffer[1024] = {};
  ULONG size = sizeof buffer - 4;
  ULONG type = 0;
  if (::CM_Get_DevNode_Registry_PropertyW(parent, CM_DRP_LOCATION_PATHS, &type, buffer, &size, 0) !=
      CR_SUCCESS) {
    return {};
  }
  return data::Utf8(buffer);
}

}  // namespace

std::vector<WindowsAdapter> ListUsbSerialAdapters() {
  std::vector<WindowsAdapter> adapters;
  const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return adapters;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    WindowsAdapter adapter;
    adapter.Port = PortName(set, device);
    if (adapter.Port.rfind("COM", 0) != 0) continue;  // a printer port
    adapter.Driver = Property(set, device, SPDRP_SERVICE);
    adapter.HardwareId = Property(set, device, SPDRP_HARDWAREID);
    adapter.Location = Location(set, device);
    adapter.UnitsDriver = IsUnitsAdapter(adapter.Driver, adapter.HardwareId);
    adapters.push_back(std::move(adapter));
  }
  ::SetupDiDestroyDeviceInfoList(set);
  std::stable_sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) {
    return LocationBefore(a.Location, b.Location);
  });
  return adapters;
}

}  // namespace px800::serial

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace px800::serial {

struct WindowsAdapter {
  std::string Port;        // "COM3"
  std::string Driver;      // the service Windows runs it with: "FTSER2K", "silabser"
  std::string HardwareId;  // "FTDIBUS\\COMPORT&VID_0403&PID_6001"
  std::string Location;    // location path, the sort key: "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"
  bool UnitsDriver = false;  // an FTDI or Silicon Labs adapter
};

// The USB serial adapters Windows has a COM port for, present now, in USB location order.
// Windows only.
std::vector<WindowsAdapter> ListUsbSerialAdapters();

// Whether an adapter is of the kinds in the units: FTDI (vendor 0403) or Silicon Labs (10C4),
// by its driver's service or its hardware ID.
bool IsUnitsAdapter(std::string_view service, std::string_view hardwareId);

// Orders location paths by their numbers, so that USB(2) comes before USB(10).
bool LocationBefore(std::string_view a, std::string_view b);

}  // namespace px800::serial

/*
 * Checks three pieces that find a unit's ports: ParseConnectionFile on ConfigKpg.ini text,
 * ScanSerialPorts over a fake sysfs tree, and the Windows adapter filter with its location
 * ordering. The parser cases show which lines become ports, which are kept as ignored and when the
 * [Connection] header counts. The Linux scan and the Windows sort both order ports by the numbers
 * in their locations, so a unit keeps its channel on either system.
 */
#include "serial/PortList.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/WindowsPorts.hpp"
#include "support/TempDir.hpp"

namespace px800::serial {
namespace {

using Ports = std::vector<std::string>;

TEST(ConnectionFile, Cases) {
  struct Case {
    const char* name;
    std::string text;
    bool header;
    Ports ports;
    Ports ignored;
  };
  // A DEV line's number must lie in 1..10; a DEV line out of range is kept verbatim among
  // IgnoredLines, while other keys, comments and blank lines are neither ports nor ignored.
  const Case cases[] = {
      {"two ports, written on Windows",
       "; px800\r\n[Connection]\r\nDEV1=COM3\r\nDEV2=COM4\r\n",
       true,
       {"COM3", "COM4"},
       {}},
      {"keywords in any case, names as written",
       "x\n[Connection]\nDEV1=/dev/ttyUSB0\ndev2=/dev/serial/by-path/a\n",
       true,
       {"/dev/ttyUSB0", "/dev/serial/by-path/a"},
       {}},
      {"the count is the number of DEV lines",
       "x\n[Connection]\nTOTDEV=4\nDEV1=a\nDEV2=b\nDEV3=c\n",
       true,
       {"a", "b", "c"},
       {}},
      {"no header", "x\nDEV1=COM3\n", false, {}, {}},
      {"header on the first line", "[Connection]\nDEV1=COM3\n", false, {}, {}},
      {"channels outside 1..10",
       "x\n[Connection]\nDEV0=a\nDEV10=b\nDEV11=c\nDEVX=d\n",
       true,
       {"b"},
       {"DEV0=a", "DEV11=c", "DEVX=d"}},
      {"blanks around the name", "x\n[Connection]\nDEV1 =  ttyUSB0  \n", true, {"ttyUSB0"}, {}},
      {"other lines", "x\n[Connection]\n; comment\nBAUD=1000000\n\n", true, {}, {}},
  };
  for (const Case& c : cases) {
    const ConnectionFile file = ParseConnectionFile(c.text);
    EXPECT_EQ(file.HeaderFound, c.header) << c.name;
    // The expected HeaderOnFirstLine is whether the text starts with [Connection]; such a header
    // does not count as found.
    EXPECT_EQ(file.HeaderOnFirstLine, c.text.rfind("[Connection]", 0) == 0) << c.name;
    EXPECT_EQ(file.Ports, c.ports) << c.name;
    EXPECT_EQ(file.IgnoredLines, c.ignored) << c.name;
  }
}

// A fake sysfs: adapters on USB hub ports, a few that are not ours.
class SysfsTree {
 public:
  // Builds the tty's device folder under devices, a driver link into bus/usb-serial/drivers and a
  // class/tty entry linking back to the device folder.
  void Add(const std::string& tty, const std::string& devicePath, const std::string& driver) {
    namespace fs = std::filesystem;
    const fs::path root = dir_ / "";
    const fs::path device = root / "devices" / devicePath / tty;
    fs::create_directories(device);
    fs::create_directories(root / "bus/usb-serial/drivers" / driver);
    fs::create_symlink(root / "bus/usb-serial/drivers" / driver, device / "driver");
    fs::create_directories(root / "class/tty" / tty);
    fs::create_directory_symlink(device, root / "class/tty" / tty / "device");
  }
  std::filesystem::path Root() const { return std::filesystem::path(dir_ / ""); }

 private:
  test::TempDir dir_;
};

TEST(ScanSerialPorts, OurAdaptersInSocketOrder) {
  SysfsTree sys;
  sys.Add("ttyUSB3", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", "ftdi_sio");
  // Hub port 1-1.10 must come after 1-1.2, so the locations compare as numbers; compared as text,
  // "1.10" would come first.
  sys.Add("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.10/1-1.10:1.0", "ftdi_sio");
  sys.Add("ttyUSB1", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0", "cp210x");
  // A second interface, 1.1, of the same device follows its 1.0.
  sys.Add("ttyUSB5", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.1", "cp210x");
  // The pl2303 and serial8250 ports are left out, and ttyUSB4, though of a kept driver, is left
  // out because the probe returns false for it.
  sys.Add("ttyUSB2", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0", "pl2303");
  sys.Add("ttyS0", "platform/serial8250", "serial8250");
  sys.Add("ttyUSB4", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.4/1-1.4:1.0", "ftdi_sio");
  const PortProbe freeExceptUsb4 = [](const std::string& path) { return path != "/dev/ttyUSB4"; };
  // usb1 before usb2; within usb1, hub ports 2 and 10 in numeric order.
  EXPECT_EQ(ScanSerialPorts(sys.Root(), freeExceptUsb4),
            (Ports{"/dev/ttyUSB1", "/dev/ttyUSB5", "/dev/ttyUSB0", "/dev/ttyUSB3"}));
  // A missing root gives no ports, and the probe argument may be left out.
  EXPECT_TRUE(ScanSerialPorts(sys.Root() / "nothing-here").empty());
}

// The Windows scan keeps the adapters of the units' kinds and orders them by the numbers of
// their location paths, so that a unit keeps its channel as on Linux.
TEST(WindowsPorts, UnitsAdaptersInLocationOrder) {
  struct Case {
    const char* service;
    const char* hardwareId;
    bool units;
  };
  const std::vector<Case> cases = {
      {"FTSER2K", "FTDIBUS\\COMPORT&VID_0403&PID_6001", true},
      {"silabser", "USB\\VID_10C4&PID_EA60&REV_0100", true},
      {"", "usb\\vid_0403&pid_6015", true},  // no service yet, any case
      {"usbser", "USB\\VID_2341&PID_0043", false},
      {"Serial", "ACPI\\PNP0501", false},
      {"FTSER2", "", false},  // a name is the whole name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUnitsAdapter(c.service, c.hardwareId), c.units) << c.service << " " << c.hardwareId;
  }

  std::vector<std::string> paths = {
      "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(10)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)",
      "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)",  "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)",
      "PCIROOT(0)#PCI(0D00)#USBROOT(0)#USB(1)",  "",
  };
  // An empty path sorts first, a path comes before its own longer forms, and USB(10) comes after
  // USB(3), so the parts compare as numbers.
  std::sort(paths.begin(), paths.end(),
            [](const std::string& a, const std::string& b) { return LocationBefore(a, b); });
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "",
                       "PCIROOT(0)#PCI(0D00)#USBROOT(0)#USB(1)",
                       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)",
                       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)",
                       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)",
                       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(10)",
                   }));
}

}  // namespace
}  // namespace px800::serial

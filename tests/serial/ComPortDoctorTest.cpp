// The port doctor's judgement on Windows, with the adapters and the opening told to it.
#include "serial/ComPortDoctor.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::serial {
namespace {

using Texts = std::vector<std::string>;

// Problem kinds in report order, for whole-list comparison.
std::vector<ProblemKind> KindsOf(const PortFinding& port) {
  std::vector<ProblemKind> kinds;
  for (const auto& p : port.Problems) kinds.push_back(p.Kind);
  return kinds;
}

TEST(ComPortDoctor, WhatOpeningAPortToldBecomesItsFinding) {
  struct Case {
    const char* name;
    const char* device;
    int channel;
    ComOpen opened;
    bool exists;
    bool mayOpen;
    bool held;
    std::optional<ProblemKind> kind;
    const char* text;
    const char* fix;
  };
  // File-not-found, path-not-found and invalid-name errors mean Missing. Access-denied and sharing
  // errors mean Held, with Exists still true. Any other code means Refused, with the system's
  // message in the text. A nonzero channel puts its DEV line into the advice; channel 0 gets
  // adapter advice instead.
  const Case cases[] = {
      {"a free port", "COM5", 1, {}, true, true, false, std::nullopt, "", ""},
      {"a DEV line's port that is not there",
       "COM7",
       4,
       {kErrorFileNotFound, "The system cannot find the file specified"},
       false,
       false,
       false,
       ProblemKind::Missing,
       "COM7 is not there: Windows has no such port now",
       "plug the unit in, or look its port up in Device Manager (Ports (COM & LPT)) and correct "
       "DEV4 in ConfigKpg.ini"},
      {"a DEV line carried over from Linux",
       "/dev/ttyUSB0",
       6,
       {kErrorPathNotFound, "The system cannot find the path specified"},
       false,
       false,
       false,
       ProblemKind::Missing,
       "/dev/ttyUSB0 is not there: Windows has no port of that name",
       "DEV6=COM3"},
      {"a name Windows cannot take",
       "ttyUSB0:",
       2,
       {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect"},
       false,
       false,
       false,
       ProblemKind::Missing,
       "ttyUSB0: is not there",
       "DEV2=COM3"},
      {"an adapter gone since it was listed",
       "COM9",
       0,
       {kErrorFileNotFound, "The system cannot find the file specified"},
       false,
       false,
       false,
       ProblemKind::Missing,
       "COM9 is not there",
       "plug the adapter in again"},
      {"another program has it open",
       "COM3",
       1,
       {kErrorAccessDenied, "Access is denied"},
       true,
       false,
       true,
       ProblemKind::Held,
       "in use by another program: Windows gives a COM port to one program at a time",
       "close the program that has COM3 open"},
      {"another program has it open and shares nothing",
       "COM3",
       0,
       {kErrorSharingViolation, "The process cannot access the file"},
       true,
       false,
       true,
       ProblemKind::Held,
       "in use by another program",
       "close the program that has COM3 open"},
      {"a driver that fails",
       "COM4",
       2,
       {31, "A device attached to the system is not functioning"},
       true,
       false,
       false,
       ProblemKind::Refused,
       "Windows refuses to open it: A device attached to the system is not functioning",
       "plug the adapter in again; if it still fails, look at it in Device Manager"},
  };
  for (const Case& c : cases) {
    PortFinding port;
    port.Device = c.device;
    port.Listed = true;
    JudgeComOpen(port, c.channel, c.opened);
    EXPECT_EQ(port.Exists, c.exists) << c.name;
    EXPECT_EQ(port.MayOpen, c.mayOpen) << c.name;
    EXPECT_EQ(port.Holder.has_value(), c.held) << c.name;
    // Usable exactly when no problem is expected.
    EXPECT_EQ(port.Usable(), !c.kind.has_value()) << c.name;
    if (!c.kind) {
      EXPECT_TRUE(port.Problems.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(port.Problems.size(), 1u) << c.name;
    EXPECT_EQ(port.Problems[0].Kind, *c.kind) << c.name;
    // Text and Fix are matched as substrings, so longer wording still passes.
    EXPECT_NE(port.Problems[0].Text.find(c.text), std::string::npos)
        << c.name << ": " << port.Problems[0].Text;
    EXPECT_NE(port.Problems[0].Fix.find(c.fix), std::string::npos)
        << c.name << ": " << port.Problems[0].Fix;
  }
}

TEST(ComPortDoctor, PortNamesAndUsbIds) {
  const std::pair<const char*, const char*> names[] = {
      {"COM3", "COM3"},
      {"com12", "COM12"},
      {"\\\\.\\COM10", "COM10"},
      {"Com1", "COM1"},
      {"COM", ""},
      {"COMX", ""},
      {"COM3a", ""},
      {"/dev/ttyUSB0", ""},
      {"LPT1", ""},
      {"\\\\.\\", ""},
      {"", ""},
  };
  for (const auto& [name, com] : names) EXPECT_EQ(ComPortName(name), com) << name;

  const std::pair<const char*, const char*> ids[] = {
      {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "0403:6001"},
      {"USB\\VID_10C4&PID_EA60&REV_0100", "10c4:ea60"},
      {"usb\\vid_10c4&pid_ea60", "10c4:ea60"},
      {"ACPI\\PNP0501", ""},
      {"USB\\VID_0403", ""},
      {"USB\\VID_04&PID_6001", ""},
      {"USB\\VID_04G3&PID_6001", ""},
  };
  // VID and PID must each be four hex digits, matched in either case and returned lower-cased.
  // "04" and "04G3" give an empty id.
  for (const auto& [id, usb] : ids) EXPECT_EQ(UsbIdOf(id), usb) << id;
}

// Three adapters Windows knows, in USB order: two of the units' kinds, one other; the opener
// answers as Windows would, and counts what it was asked.
class ComMachine {
 public:
  ComMachine() {
    std::filesystem::create_directories(dir / "app");
    adapters = {
        {"COM5", "FTDIBUS", "FTDIBUS\\COMPORT&VID_0403&PID_6001",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", true},
        {"COM3", "silabser", "USB\\VID_10C4&PID_EA60", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)",
         true},
        {"COM9", "usbser", "USB\\VID_2341&PID_0043", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)",
         false},
    };
    // COM3 is held. A port missing from the map, such as COM7, answers file-not-found.
    answers = {{"COM5", {}}, {"COM3", {kErrorAccessDenied, "Access is denied"}}, {"COM9", {}}};
  }
  DoctorReport Examine() {
    // Counts each open per port, so tests can check that a port named twice is opened once.
    return ExamineComPorts(dir / "app", adapters, [this](const std::string& port) {
      ++opened[port];
      const auto answer = answers.find(port);
      return answer != answers.end()
                 ? answer->second
                 : ComOpen{kErrorFileNotFound, "The system cannot find the file specified"};
    });
  }
  void Config(const std::string& devLines) {
    // Rewrites the whole file each time, so each call replaces the previous DEV lines.
    dir.Write("app/ConfigKpg.ini", "; px800\r\n[Connection]\r\n" + devLines);
  }

  test::TempDir dir;
  std::vector<WindowsAdapter> adapters;
  std::map<std::string, ComOpen> answers;
  std::map<std::string, int> opened;
};

Texts DevicesOf(const DoctorReport& report) {
  Texts devices;
  for (const auto& p : report.Ports) devices.push_back(p.Device);
  return devices;
}

TEST(ComPortDoctor, WithoutConfigKpgTheUnitsAdaptersAreTheList) {
  ComMachine machine;
  const DoctorReport report = machine.Examine();
  EXPECT_EQ(DevicesOf(report), (Texts{"COM5", "COM3", "COM9"}));
  // Every scanned adapter is opened exactly once, including the unlisted COM9.
  EXPECT_EQ(machine.opened, (std::map<std::string, int>{{"COM3", 1}, {"COM5", 1}, {"COM9", 1}}));
  // Only the two unit adapters are listed. COM9's notes say why it is passed over.
  EXPECT_EQ(report.ListedCount(), 2);
  EXPECT_FALSE(report.Ports[2].Listed);
  EXPECT_EQ(report.Ports[2].Notes, Texts{"driver usbser is not one of the units' adapters "
                                         "(FTDI, Silicon Labs): the port search passes it over"});
  EXPECT_EQ(report.Ports[0].UsbId, "0403:6001");
  EXPECT_EQ(KindsOf(report.Ports[1]), std::vector<ProblemKind>{ProblemKind::Held});
  EXPECT_FALSE(report.Usable());  // COM3 is held

  const std::string text = DoctorText(report);
  EXPECT_NE(text.find("COM5\n  source:   scan\n  driver:   FTDIBUS (USB 0403:6001)\n"
                      "  USB path: PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)\n  ok: usable\n"),
            std::string::npos)
      << text;
  // Linux's machine-wide look has no place here.
  EXPECT_EQ(text.find("udev"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("1 of 2 listed ports usable: fix the problems above\n")) << text;

  // Once COM3 opens, both listed ports are usable. The unlisted COM9 is not counted.
  machine.answers["COM3"] = {};
  EXPECT_TRUE(DoctorText(machine.Examine()).ends_with("2 of 2 listed ports usable: ready\n"));
}

// ConfigKpg.ini's ports come first, in its order, each joined with its adapter; com5 and COM5
// are one port, opened once.
TEST(ComPortDoctor, ConfigKpgsPortsComeFirstAndAloneCount) {
  ComMachine machine;
  machine.Config("DEV2=com5\r\nDEV4=COM7\r\nDEV5=COM5\r\nDEV6=/dev/ttyUSB0\r\n");
  const DoctorReport report = machine.Examine();
  // File order first: com5 and COM5 merge into one port, then COM7 and /dev/ttyUSB0. Scanned ports
  // the file does not name follow.
  ASSERT_EQ(DevicesOf(report), (Texts{"COM5", "COM7", "/dev/ttyUSB0", "COM3", "COM9"}));
  // The merged port keeps every source that named it, the scan first.
  EXPECT_EQ(report.Ports[0].Sources, (Texts{"scan", "ConfigKpg.ini DEV2", "ConfigKpg.ini DEV5"}));
  EXPECT_EQ(report.Ports[0].Driver, "FTDIBUS");
  EXPECT_TRUE(report.Ports[0].Usable());
  EXPECT_EQ(report.Ports[1].Sources, Texts{"ConfigKpg.ini DEV4"});
  EXPECT_TRUE(report.Ports[1].Driver.empty());
  EXPECT_NE(report.Ports[1].Problems.at(0).Fix.find("correct DEV4"), std::string::npos);
  EXPECT_NE(report.Ports[2].Problems.at(0).Fix.find("DEV6=COM3"), std::string::npos);
  // The held COM3 is not in the list, so it keeps nothing from working.
  EXPECT_FALSE(report.Ports[3].Listed);
  EXPECT_EQ(report.Ports[3].Notes.at(0),
            "ConfigKpg.ini does not name it: the program searches only the ports the file names");
  EXPECT_EQ(report.ListedCount(), 3);
  EXPECT_EQ(machine.opened["COM5"], 1);
  // COM7 and /dev/ttyUSB0 are missing, so only one of three listed ports works.
  EXPECT_FALSE(report.Usable());
  EXPECT_TRUE(DoctorText(report).ends_with("1 of 3 listed ports usable: fix the problems above\n"));

  machine.Config("DEV1=COM5\r\n");
  // With only COM5 named, the held COM3 is unlisted and does not block the report.
  EXPECT_TRUE(machine.Examine().Usable());

  // A file without ports lists nothing, and says why.
  machine.Config("TOTDEV=0\r\n");
  const DoctorReport empty = machine.Examine();
  EXPECT_EQ(empty.ListedCount(), 0);
  ASSERT_EQ(empty.Notes.size(), 1u);
  EXPECT_NE(empty.Notes[0].find("没有可查找的端口"), std::string::npos);
  EXPECT_TRUE(DoctorText(empty).ends_with(
      "no port in the port list: plug a unit in, or name its port in ConfigKpg.ini\n"));
}

}  // namespace
}  // namespace px800::serial

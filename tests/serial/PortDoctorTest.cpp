/*
 * Builds whole fake machines in a temporary folder and checks what Examine reports about them:
 * each port's device, sources, driver, USB path and id, group, listing, and problems with their
 * texts and remedies, plus the machine-wide warnings. FakeMachine points the roots of DoctorRoots
 * into its folder and describes a technician who owns no device file, so only group membership,
 * session groups and mode bits decide access. Each test sets up sysfs entries, device files, the
 * group file, processes and ConfigKpg.ini, then calls Examine. The last test uses the real /proc
 * and a real pseudo-terminal that a child process holds.
 */
#include "serial/PortDoctor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/HeldDevice.hpp"
#include "support/TempDir.hpp"

namespace px800::serial {

// Problem kinds read as their names in a failure.
void PrintTo(ProblemKind kind, std::ostream* os) {
  *os << KindName(kind);
}

namespace {

namespace fs = std::filesystem;
using Kinds = std::vector<ProblemKind>;
using Texts = std::vector<std::string>;

// Keeps the kinds in report order, so comparing two lists also checks their order.
Kinds KindsOf(const std::vector<DoctorProblem>& problems) {
  Kinds kinds;
  for (const auto& p : problems) kinds.push_back(p.Kind);
  return kinds;
}

// A machine in a folder: sysfs, /dev, /proc, the udev rule folders, the group file, the app
// folder; and a technician "tech" who owns none of the device files.
class FakeMachine {
 public:
  // root_ and dir_ name the same folder; the stat of dev yields the group that files created by
  // this test get, and the group file then gives that gid to dialout.
  FakeMachine() {
    for (const char* folder : {"sys/class/tty", "dev", "proc", "etc-rules", "usr-rules", "app"}) {
      fs::create_directories(root_ / folder);
    }
    struct stat st {};
    ::stat((dir_ / "dev").c_str(), &st);
    fileGid_ = st.st_gid;
    roots.Sysfs = dir_ / "sys";
    roots.Proc = dir_ / "proc";
    // Devices is the folder that holds dev, matching the files DeviceFile writes under dev/.
    roots.Devices = dir_ / "";
    roots.UdevRules = {dir_ / "etc-rules", dir_ / "usr-rules"};
    roots.GroupFile = dir_ / "group";
    // The technician's uid is 1000 above the test's own and the primary gid is one above the
    // files' group, so tech owns no file and gets nothing through the primary group; the
    // supplementary list stays empty until InSession.
    roots.User = {::getuid() + 1000, fileGid_ + 1, {}, "tech"};
    // Starts with a group file whose dialout has no members.
    Groups("");
  }

  // An adapter on a USB device ("1-1.2") with its interface 0, the tty under the interface.
  void Adapter(const std::string& tty, const std::string& usbDevice, const std::string& driver,
               const std::string& vendor = "0403", const std::string& product = "6001") {
    // idVendor and idProduct sit in the USB device folder, and the interface folder
    // "<usbDevice>:1.0" lies between it and the tty, which gives UsbPath "1-1.2:1.0".
    const fs::path usb = root_ / "sys/devices/pci0000:00/usb1" / usbDevice;
    Tty(tty, usb / (usbDevice + ":1.0") / tty, driver);
    dir_.Write("sys/devices/pci0000:00/usb1/" + usbDevice + "/idVendor", vendor + "\n");
    dir_.Write("sys/devices/pci0000:00/usb1/" + usbDevice + "/idProduct", product + "\n");
  }
  void Tty(const std::string& tty, const fs::path& device, const std::string& driver) {
    fs::create_directories(device);
    fs::create_directories(root_ / "sys/bus/drivers" / driver);
    // The device folder's driver link names the driver folder, and the tty's class entry links
    // back to the device folder, the layout sysfs itself uses.
    fs::create_directory_symlink(root_ / "sys/bus/drivers" / driver, device / "driver");
    fs::create_directories(root_ / "sys/class/tty" / tty);
    fs::create_directory_symlink(device, root_ / "sys/class/tty" / tty / "device");
  }
  void DeviceFile(const std::string& name, fs::perms mode) {
    // An empty regular file owned by the test user; for tech only the group and other bits of its
    // mode count.
    fs::permissions(dir_.Write("dev/" + name, ""), mode);
  }
  // The device files' group is "dialout" with these members.
  void Groups(const std::string& dialoutMembers) {
    // dialout's gid is fileGid_, the group of the device files; plugdev, seven gids higher, lists
    // tech, so belonging to plugdev alone never grants access.
    dir_.Write("group", "plugdev:x:" + std::to_string(fileGid_ + 7) + ":tech\ndialout:x:" +
                            std::to_string(fileGid_) + ":" + dialoutMembers + "\n");
  }
  // Without this call tech's session holds no dialout gid, so a group file that lists tech yields
  // GroupNotInSession.
  void InSession() { roots.User.Groups = {fileGid_ + 7, fileGid_}; }
  // A /proc entry: comm with a trailing newline and, when openFile is not empty, an fd/5 link to
  // it.
  void Process(int pid, const std::string& comm, const std::string& openFile = "") {
    const std::string folder = "proc/" + std::to_string(pid);
    fs::create_directories(root_ / folder / "fd");
    dir_.Write(folder + "/comm", comm + "\n");
    if (!openFile.empty()) fs::create_symlink(openFile, root_ / folder / "fd" / "5");
  }
  void Config(const std::string& devLines) {
    // The "; px800" line keeps [Connection] off the first line; ParseConnectionFile reports no
    // header when it sits there (see the header case in PortListTest).
    dir_.Write("app/ConfigKpg.ini", "; px800\n[Connection]\n" + devLines);
  }
  std::string operator/(std::string_view name) const { return dir_ / name; }
  // The app folder is where Config writes ConfigKpg.ini, so Examine finds it there.
  DoctorReport Examine() const { return serial::Examine(roots, dir_ / "app"); }

  DoctorRoots roots;

 private:
  test::TempDir dir_;
  // Declared after dir_, so dir_ already exists when this is set.
  fs::path root_ = dir_ / "";
  unsigned fileGid_ = 0;
};

TEST(PortDoctor, OneAdapterCases) {
  using fs::perms;
  // Owner and group may read and write, others nothing, so tech's access hangs on dialout alone.
  const perms rwrw =
      perms::owner_read | perms::owner_write | perms::group_read | perms::group_write;
  struct Case {
    const char* name;
    perms mode;
    bool inSession;
    const char* dialoutMembers;
    const char* devLines;  // nullptr: no ConfigKpg.ini
    bool usable;
    Kinds kinds;
    const char* fix;
  };
  // Each case has the one adapter ttyUSB0 on hub port 1-1.2; the DEV cases name other devices, so
  // their first port is the ConfigKpg.ini one, listed before the scan.
  const Case cases[] = {
      {"a free adapter, the user in its group", rwrw, true, "tech", nullptr, true, {}, ""},
      {"the group the user lacks",
       rwrw,
       false,
       "",
       nullptr,
       false,
       {ProblemKind::NotInGroup},
       "sudo usermod -aG dialout $USER, then log in again"},
      {"in the group file, not yet in this session",
       rwrw,
       false,
       "root,tech",
       nullptr,
       false,
       {ProblemKind::GroupNotInSession},
       "log out and in again"},
      {"only its owner may open it",
       perms::owner_read | perms::owner_write,
       true,
       "tech",
       nullptr,
       false,
       {ProblemKind::ModeForbids},
       "install the px800 package"},
      {"readable by everyone, writable by none",
       perms::owner_read | perms::group_read | perms::others_read,
       true,
       "tech",
       nullptr,
       false,
       {ProblemKind::ModeForbids},
       "install the px800 package"},
      {"a DEV line naming a device that is not there",
       rwrw,
       true,
       "tech",
       "DEV3=/dev/ttyUSB7\n",
       false,
       {ProblemKind::Missing},
       "plug the unit in, or correct DEV3 in ConfigKpg.ini"},
      {"a DEV line carried over from Windows",
       rwrw,
       true,
       "tech",
       "DEV1=COM3\n",
       false,
       {ProblemKind::WindowsName},
       "write the Linux device in ConfigKpg.ini, e.g. DEV1=/dev/ttyUSB0"},
  };
  // A fresh machine per case, so no file, group or session change carries into the next case.
  for (const Case& c : cases) {
    FakeMachine machine;
    machine.Adapter("ttyUSB0", "1-1.2", "ftdi_sio");
    machine.DeviceFile("ttyUSB0", c.mode);
    machine.Groups(c.dialoutMembers);
    if (c.inSession) machine.InSession();
    if (c.devLines != nullptr) machine.Config(c.devLines);
    const DoctorReport report = machine.Examine();
    // ASSERT ends the test before front() could touch an empty list.
    ASSERT_FALSE(report.Ports.empty()) << c.name;
    const PortFinding& port = report.Ports.front();
    EXPECT_EQ(port.Usable(), c.usable) << c.name;
    EXPECT_EQ(report.Usable(), c.usable) << c.name;
    EXPECT_EQ(KindsOf(port.Problems), c.kinds) << c.name;
    if (!c.kinds.empty()) {
      // Only the first problem's remedy is checked, and only as a substring.
      EXPECT_NE(port.Problems[0].Fix.find(c.fix), std::string::npos) << c.name;
    }
    // Scan details are checked only without ConfigKpg.ini, when the first port is the scanned
    // ttyUSB0.
    if (c.devLines == nullptr) {
      EXPECT_EQ(port.Device, "/dev/ttyUSB0") << c.name;
      EXPECT_EQ(port.Sources, Texts{"scan"}) << c.name;
      EXPECT_EQ(port.Driver, "ftdi_sio") << c.name;
      EXPECT_EQ(port.UsbPath, "1-1.2:1.0") << c.name;
      EXPECT_EQ(port.UsbId, "0403:6001") << c.name;
      EXPECT_EQ(port.Group, "dialout") << c.name;
    }
  }
}

// ConfigKpg.ini's ports come first, in its order, each joined with the device it leads to;
// with the file only its ports count, without it the adapters of the units' kinds do.
TEST(PortDoctor, JoinsConfigKpgWithTheScan) {
  FakeMachine machine;
  // Hub ports 1.4, 1.2 and 1.3 are added out of order, so the report's order must come from the
  // USB paths.
  machine.Adapter("ttyUSB0", "1-1.4", "ftdi_sio");
  machine.Adapter("ttyUSB1", "1-1.2", "cp210x", "10c4", "ea60");
  machine.Adapter("ttyUSB2", "1-1.3", "ch341", "1a86", "7523");
  // A platform serial port under no USB device; it does not appear among the ports.
  machine.Tty("ttyS0", machine / "sys/devices/platform/serial8250/ttyS0", "serial8250");
  for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyS0"}) {
    machine.DeviceFile(name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write);
  }
  machine.InSession();

  DoctorReport report = machine.Examine();
  Texts devices;
  for (const auto& p : report.Ports) devices.push_back(p.Device);
  // Hub order 1-1.2, 1-1.3, 1-1.4; ttyS0 is left out.
  EXPECT_EQ(devices, (Texts{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB0"}));
  EXPECT_EQ(report.ListedCount(), 2);
  // The ch341 adapter is reported but not listed and carries one note naming its driver;
  // ListedCount counts only ttyUSB1 and ttyUSB0.
  EXPECT_FALSE(report.Ports[1].Listed);
  EXPECT_EQ(report.Ports[1].Notes.size(), 1u);
  EXPECT_NE(report.Ports[1].Notes[0].find("driver ch341"), std::string::npos);
  EXPECT_TRUE(report.Usable());

  // A bare name stands for the device under /dev; two DEV lines on one port stay one port.
  machine.Config("DEV2=ttyUSB0\nDEV4=/dev/ttyUSB9\nDEV5=/dev/ttyUSB0\n");
  report = machine.Examine();
  // Four ports: ttyUSB0 with DEV2 and DEV5 merged into the scanned entry, ttyUSB9, then the
  // unlisted scanned ttyUSB1 and ttyUSB2.
  ASSERT_EQ(report.Ports.size(), 4u);
  EXPECT_EQ(report.Ports[0].Device, "/dev/ttyUSB0");
  // The scan comes first among the sources, then the DEV lines in file order.
  EXPECT_EQ(report.Ports[0].Sources, (Texts{"scan", "ConfigKpg.ini DEV2", "ConfigKpg.ini DEV5"}));
  EXPECT_EQ(report.Ports[0].UsbId, "0403:6001");
  EXPECT_TRUE(report.Ports[0].Usable());
  EXPECT_EQ(report.Ports[1].Device, "/dev/ttyUSB9");
  EXPECT_EQ(KindsOf(report.Ports[1].Problems), Kinds{ProblemKind::Missing});
  EXPECT_EQ(report.Ports[2].Device, "/dev/ttyUSB1");
  EXPECT_FALSE(report.Ports[2].Listed);
  // Only the two DEV devices are listed; ttyUSB1, though of a units' kind, is not, because with a
  // file only its ports count.
  EXPECT_EQ(report.ListedCount(), 2);
  EXPECT_FALSE(report.Usable());  // ttyUSB9 is missing

  // A file without ports: nothing is listed, and the note says why.
  machine.Config("TOTDEV=0\n");
  // TOTDEV alone gives no DEV line, so nothing is listed and Usable is false although the adapters
  // work.
  report = machine.Examine();
  EXPECT_EQ(report.ListedCount(), 0);
  EXPECT_FALSE(report.Usable());
  ASSERT_EQ(report.Notes.size(), 1u);
  EXPECT_NE(report.Notes[0].find("没有可查找的端口"), std::string::npos);
}

// With no port at all Usable is false, not vacuously true.
TEST(PortDoctor, NoPortAtAllIsNotUsable) {
  FakeMachine machine;
  const DoctorReport report = machine.Examine();
  EXPECT_TRUE(report.Ports.empty());
  EXPECT_FALSE(report.Usable());
}

// The fake device and the fake process's descriptor both lead to /dev/null, a character
// device anyone may open, so only the holder is in the way.
TEST(PortDoctor, APortAnotherProcessHoldsNamesItAndHowToFreeIt) {
  struct Case {
    const char* holder;
    const char* fix;
  };
  const Case cases[] = {
      {"minicom", "close minicom (pid 4242) or stop it: kill 4242"},
      {"ModemManager", "sudo systemctl stop ModemManager"},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    machine.Adapter("ttyUSB0", "1-1.2", "ftdi_sio");
    // The device file links to /dev/null and pid 4242's descriptor leads there too; pid 17 holds
    // /dev/zero, another device, which must not count.
    fs::create_symlink("/dev/null", machine / "dev/ttyUSB0");
    machine.Process(17, "bash", "/dev/zero");
    machine.Process(4242, c.holder, "/dev/null");
    const DoctorReport report = machine.Examine();
    ASSERT_EQ(report.Ports.size(), 1u);
    const PortFinding& port = report.Ports[0];
    ASSERT_TRUE(port.Holder.has_value()) << c.holder;
    EXPECT_EQ(port.Holder->Pid, 4242);
    // MayOpen stays true: access is not the problem, the holder is.
    EXPECT_TRUE(port.MayOpen);
    EXPECT_FALSE(port.Usable());
    ASSERT_EQ(KindsOf(port.Problems), Kinds{ProblemKind::Held});
    EXPECT_EQ(port.Problems[0].Text, std::string("in use by ") + c.holder + " (pid 4242)");
    // rfind at position 0 checks that the remedy starts with the expected text.
    EXPECT_EQ(port.Problems[0].Fix.rfind(c.fix, 0), 0u) << port.Problems[0].Fix;
  }
}

TEST(PortDoctor, MachineWideWarnings) {
  struct Case {
    const char* name;
    Texts processes;     // command names, pids from 100 on
    const char* ruleIn;  // a rule folder, or nullptr
    Kinds warnings;
  };
  // Warnings come in the order ModemManager, Brltty, NoUdevRule; a rule in either folder drops
  // NoUdevRule and the ModemManager warning, but not Brltty's.
  const Case cases[] = {
      {"a quiet machine with the rule", {"systemd", "bash"}, "usr-rules", {}},
      {"ModemManager and brltty, no rule",
       {"ModemManager", "brltty"},
       nullptr,
       {ProblemKind::ModemManager, ProblemKind::Brltty, ProblemKind::NoUdevRule}},
      // The rule tells ModemManager to leave the adapters alone.
      {"ModemManager with the rule", {"ModemManager"}, "etc-rules", {}},
      {"brltty with the rule", {"brltty"}, "usr-rules", {ProblemKind::Brltty}},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    for (std::size_t i = 0; i < c.processes.size(); ++i) {
      machine.Process(100 + static_cast<int>(i), c.processes[i]);
    }
    if (c.ruleIn != nullptr) {
      std::ofstream(machine / (std::string(c.ruleIn) + "/60-px800.rules")) << "# px800\n";
    }
    const SystemFindings system = machine.Examine().System;
    EXPECT_EQ(KindsOf(system.Warnings), c.warnings) << c.name;
    // Expected pid: 100 plus the name's place in the list, or -1 when the name is absent, the same
    // -1 used below for an empty optional.
    const auto pidOf = [&](const std::string& name) {
      const auto at = std::find(c.processes.begin(), c.processes.end(), name);
      return at == c.processes.end() ? -1 : 100 + static_cast<int>(at - c.processes.begin());
    };
    EXPECT_EQ(system.ModemManager ? system.ModemManager->Pid : -1, pidOf("ModemManager")) << c.name;
    EXPECT_EQ(system.Brltty ? system.Brltty->Pid : -1, pidOf("brltty")) << c.name;
    // UdevRule is empty exactly when no rule file was written.
    EXPECT_EQ(system.UdevRule.empty(), c.ruleIn == nullptr) << c.name;
    for (const auto& w : system.Warnings) {
      if (w.Kind == ProblemKind::Brltty) {
        EXPECT_EQ(w.Fix, "sudo apt-get remove brltty");
      }
    }
  }
}

// The real /proc: a child process holds a pseudo-terminal's device end open, and the doctor
// names it; once the child is gone the same port is usable.
TEST(PortDoctor, ARealHolderIsFoundAmongTheProcesses) {
  // posix_openpt, grantpt and unlockpt make the device end openable; ptsname gives its path.
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(::grantpt(controller), 0);
  ASSERT_EQ(::unlockpt(controller), 0);
  const std::string device = ::ptsname(controller);
  test::TempDir folder;
  // An empty sysfs: the port comes only from the DEV1 line, so its sources hold just that line.
  fs::create_directories(folder / "sys");
  folder.Write("ConfigKpg.ini", "; px800\n[Connection]\nDEV1=" + device + "\n");
  // Only Sysfs is redirected; the other roots keep their defaults, so the holder search reads the
  // real /proc.
  DoctorRoots roots;
  roots.Sysfs = folder / "sys";

  // A child process opens the device under the command name px800-holder and keeps it open until
  // Release.
  test::HeldDevice holding(device, "px800-holder");
  const pid_t child = holding.Pid();
  // Both reports are taken before any check, so a failing ASSERT cannot return before Release.
  const DoctorReport held = Examine(roots, folder / "");
  holding.Release();
  const DoctorReport free = Examine(roots, folder / "");
  ::close(controller);

  ASSERT_TRUE(holding.Opened());
  ASSERT_EQ(held.Ports.size(), 1u);
  ASSERT_TRUE(held.Ports[0].Holder.has_value());
  EXPECT_EQ(held.Ports[0].Holder->Pid, child);
  EXPECT_EQ(held.Ports[0].Problems.at(0).Text,
            "in use by px800-holder (pid " + std::to_string(child) + ")");
  EXPECT_FALSE(held.Usable());
  ASSERT_EQ(free.Ports.size(), 1u);
  EXPECT_EQ(free.Ports[0].Sources, Texts{"ConfigKpg.ini DEV1"});
  EXPECT_TRUE(free.Ports[0].Problems.empty());
  EXPECT_TRUE(free.Usable());
}

}  // namespace
}  // namespace px800::serial

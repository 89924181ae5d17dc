/*
 * Holds the fixed texts shown by the port list, the device search, port open errors and the port
 * doctor, as format strings whose {} fields the callers fill in order. The operator messages are
 * in Chinese, and the search progress lines and technician texts are in English. Each kDoctor
 * finding is followed by a kDoctorFix text that gives its remedy and takes its own arguments.
 */
#pragma once

#include <string_view>

// User-visible texts of the port list and the device search.
namespace px800::serial::texts {

// Shown when the port list comes back empty.
inline constexpr std::string_view kNoPorts = "无可用的串口";
inline constexpr std::string_view kConnectDevices = "请连接设备......";
inline constexpr std::string_view kSearching = "Searching Devices............";
// Two fields, filled in order: the device and the port it is being checked on.
inline constexpr std::string_view kChecking = "Checking Device {} In {}............";
inline constexpr std::string_view kDisconnected = "设备已断开连接！";
inline constexpr std::string_view kStartOffline = "Start Off-Line Programming......";
// Why a port cannot be opened, after "Error opening serial port:NAME".
inline constexpr std::string_view kPortError = "{}: {}";
// Same two fields as kPortError, with a hint about the dialout group for when the system refuses
// permission.
inline constexpr std::string_view kPortNotPermitted =
    "{}: {} (the user needs the dialout group: sudo usermod -aG dialout $USER, then log in "
    "again)";
// Three fields: the port, the holding program's name, and its process id.
inline constexpr std::string_view kPortInUseBy = "{}: in use by {} (pid {})";
inline constexpr std::string_view kPortLocked = "{}: in use by another program (it holds the lock)";
// The Windows form of a busy port, which carries no holder name or pid.
inline constexpr std::string_view kPortBusyWindows =
    "{}: in use by another program (Windows gives a port to one program at a time)";

// No port to search, and where the list was looked for.
inline constexpr std::string_view kNoPortInFile =
    "没有可查找的端口：{} 中没有列出端口。它需要一行 \"[Connection]\"（从第二行起查找），其后是 "
    "DEV1=/dev/ttyUSB0 这样的行。";
inline constexpr std::string_view kHeaderOnFirstLine =
    " 它的 \"[Connection]\" 在第 1 行，该行不被读取：请在它前面加一行注释。";
// Two fields, in order; the Linux variant names the ftdi_sio and cp210x kernel drivers.
inline constexpr std::string_view kNoAdapter =
    "没有可查找的端口：{} 中没有 ConfigKpg.ini，{} 下也没有空闲的、编程器所用类型的 USB 串口适配器"
    "（FTDI，驱动 ftdi_sio；Silicon Labs，驱动 cp210x）。";
// One field only; it names the Windows services FTDIBUS and silabser instead of kernel drivers.
inline constexpr std::string_view kNoAdapterWindows =
    "没有可查找的端口：{} 中没有 ConfigKpg.ini，Windows 也没有空闲的、编程器所用类型的 USB "
    "串口适配器"
    "（FTDI，驱动 FTDIBUS；Silicon Labs，驱动 silabser）。";

// The field is the whole DEV line as read, quoted back to the user.
inline constexpr std::string_view kIgnoredDevLine =
    "ConfigKpg.ini: \"{}\" names no channel from 1 to 10 and is ignored";

// The port doctor: what keeps a port or the machine from working with the units, each with
// the one line that fixes it. English: it is read by technicians, and the catalogue of
// operators' texts does not cover it.
inline constexpr std::string_view kDoctorFromScan = "scan";
// The source of a port under examination: either found by the scan or named by a DEVn line, where
// the field is the channel number.
inline constexpr std::string_view kDoctorFromFile = "ConfigKpg.ini DEV{}";
inline constexpr std::string_view kDoctorMissing = "{} does not exist";
// The field is the same channel number as in kDoctorFromFile.
inline constexpr std::string_view kDoctorFixMissing =
    "plug the unit in, or correct DEV{} in ConfigKpg.ini";
// Two fields: the channel number and the COM-style name found in a Linux configuration.
inline constexpr std::string_view kDoctorWindowsName = "DEV{} names {}, a Windows port name";
inline constexpr std::string_view kDoctorFixWindowsName =
    "write the Linux device in ConfigKpg.ini, e.g. DEV{}=/dev/ttyUSB0";
// Two fields: the name the kernel reports, then the missing device path.
inline constexpr std::string_view kDoctorNoDeviceFile = "the kernel lists {}, but there is no {}";
inline constexpr std::string_view kDoctorFixNoDeviceFile =
    "sudo udevadm trigger --subsystem-match=tty, or plug the adapter in again";
inline constexpr std::string_view kDoctorHeld = "in use by {} (pid {})";
// Takes the program name and pid, and the pid a second time for the kill command.
inline constexpr std::string_view kDoctorFixHeld = "close {} (pid {}) or stop it: kill {}";
// {:04o} prints the file mode as four octal digits, for example 0660.
inline constexpr std::string_view kDoctorNotInGroup =
    "this user may not open it: it belongs to group {} (mode {:04o}), which this user is not in";
inline constexpr std::string_view kDoctorFixNotInGroup =
    "sudo usermod -aG {} $USER, then log in again";
// Same fields as kDoctorNotInGroup, for a user whose group membership was granted after the
// session began.
inline constexpr std::string_view kDoctorGroupNotInSession =
    "this user is in group {} (mode {:04o}), but this session started before that";
inline constexpr std::string_view kDoctorFixGroupNotInSession = "log out and in again";
// Three fields: the mode in octal, the owner uid, and the group.
inline constexpr std::string_view kDoctorModeForbids =
    "this user may not open it: mode {:04o}, owner uid {}, group {}";
inline constexpr std::string_view kDoctorFixModeForbids =
    "install the px800 package (its udev rule gives the adapters mode 0660 and group dialout)";
inline constexpr std::string_view kDoctorRefused = "this user may not open it: {}";
// The field is the device path passed to getfacl.
inline constexpr std::string_view kDoctorFixRefused = "look at its access list: getfacl {}";
inline constexpr std::string_view kDoctorForeignDriver =
    "driver {} is not one of the units' adapters (ftdi_sio, cp210x): the port search passes it "
    "over";
// Paired with kDoctorForeignDriver: either way the automatic search skips the port.
inline constexpr std::string_view kDoctorNoDriver =
    "no driver is bound to it: the port search passes it over";
inline constexpr std::string_view kDoctorNotInFile =
    "ConfigKpg.ini does not name it: the program searches only the ports the file names";
// The field is the process id of the running ModemManager.
inline constexpr std::string_view kDoctorModemManager =
    "ModemManager is running (pid {}): it probes new serial ports, and may hold them open or "
    "write into them while the units start";
inline constexpr std::string_view kDoctorFixModemManager =
    "sudo systemctl stop ModemManager (or install the px800 package's udev rule, which tells it "
    "to leave the adapters alone)";
// The field is the process id of the running brltty.
inline constexpr std::string_view kDoctorBrltty =
    "brltty is running (pid {}): it claims USB serial adapters (CH341, and FTDI and Silicon Labs "
    "ones that braille displays also use), and their ports vanish";
inline constexpr std::string_view kDoctorFixBrltty = "sudo apt-get remove brltty";
// Reports that the package's udev rule file is absent; kDoctorFixNoUdevRule gives the path where
// it is installed.
inline constexpr std::string_view kDoctorNoUdevRule =
    "the udev rule 60-px800.rules is not installed: the adapters keep the system's owner and "
    "mode, and ModemManager probes them";
inline constexpr std::string_view kDoctorFixNoUdevRule =
    "install the px800 package (it installs /usr/lib/udev/rules.d/60-px800.rules)";

}  // namespace px800::serial::texts

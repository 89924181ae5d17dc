#pragma once

#include <string_view>

// User-visible texts of the port list and the device search.
namespace px800::serial::texts {

inline constexpr std::string_view kNoPorts = "无可用的串口";
inline constexpr std::string_view kConnectDevices = "请连接设备......";
inline constexpr std::string_view kSearching = "Searching Devices............";
inline constexpr std::string_view kChecking = "Checking Device {} In {}............";
inline constexpr std::string_view kDisconnected = "设备已断开连接！";
inline constexpr std::string_view kStartOffline = "Start Off-Line Programming......";
// Why a port cannot be opened, after "Error opening serial port:NAME".
inline constexpr std::string_view kPortError = "{}: {}";
inline constexpr std::string_view kPortNotPermitted =
    "{}: {} (the user needs the dialout group: sudo usermod -aG dialout $USER, then log in "
    "again)";
inline constexpr std::string_view kPortInUseBy = "{}: in use by {} (pid {})";
inline constexpr std::string_view kPortLocked = "{}: in use by another program (it holds the lock)";

// No port to search, and where the list was looked for.
inline constexpr std::string_view kNoPortInFile =
    "No port to search: {} names none. It needs a line \"[Connection]\", looked for from the "
    "second line on, followed by lines such as DEV1=/dev/ttyUSB0.";
inline constexpr std::string_view kHeaderOnFirstLine =
    " Its \"[Connection]\" stands on line 1, where it is not read: put a comment line before it.";
inline constexpr std::string_view kNoAdapter =
    "No port to search: there is no ConfigKpg.ini in {}, and no USB serial adapter of the kinds "
    "the units use (FTDI, driver ftdi_sio; Silicon Labs, driver cp210x) is free under {}.";

inline constexpr std::string_view kIgnoredDevLine =
    "ConfigKpg.ini: \"{}\" names no channel from 1 to 10 and is ignored";

}  // namespace px800::serial::texts

#pragma once

#include <string_view>

// User-visible texts of the port list and the device search.
namespace px800::serial::texts {

inline constexpr std::string_view kNoPorts = "无可用的串口";
inline constexpr std::string_view kConnectDevices = "请连接设备......";
inline constexpr std::string_view kSearching = "Searching Devices............";
inline constexpr std::string_view kChecking = "Checking Device {} In {}............";
inline constexpr std::string_view kDisconnected = "设备已断开连接！";
inline constexpr std::string_view kIgnoredDevLine =
    "ConfigKpg.ini: \"{}\" names no channel from 1 to 10 and is ignored";

}  // namespace px800::serial::texts

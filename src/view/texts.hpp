#pragma once

#include <string_view>

// User-visible texts of the presentation state.
namespace px800::view::texts {

inline constexpr std::string_view kInfoPanelStart = "Device = ??????";
inline constexpr std::string_view kLogLinePrefix = "> ";
// Formatted with the channel number, 1 to 10.
inline constexpr std::string_view kChannelLinePrefix = " 编程器 {} : ";

}  // namespace px800::view::texts

#pragma once

#include <string_view>

// The window's own texts that are not a control of the core's: as written, and in English
// from the catalogue when the window is shown in English.
namespace px800::gui::texts {

inline constexpr std::string_view kScanCaption = "扫码";
inline constexpr std::string_view kScanHint = "工程名[@指纹]、OP:操作员编号 或 批号";
inline constexpr std::string_view kGoToAddress = "转到地址：";
// Above the units' open leases of the serial-number rule's sequence.
inline constexpr std::string_view kOpenLeases = "编程器未用完的租用块：";

}  // namespace px800::gui::texts

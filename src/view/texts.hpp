#pragma once

#include <string_view>

// User-visible texts of the presentation state.
namespace px800::view::texts {

// Tool-bar captions that also name the step a failure ended in ("NG 编程").
inline constexpr std::string_view kDownloadCaption = "下载";
inline constexpr std::string_view kEraseCaption = "擦除";
inline constexpr std::string_view kBlankCheckCaption = "查空";
inline constexpr std::string_view kProgramCaption = "编程";
inline constexpr std::string_view kVerifyCaption = "校验";
inline constexpr std::string_view kWriteOptionBytesCaption = "写Option Byte";
// The chip field before a chip is chosen.
inline constexpr std::string_view kChooseChip = "请选择目标MCU的型号...";
inline constexpr std::string_view kInfoPanelStart = "Device = ??????";
inline constexpr std::string_view kLogLinePrefix = "> ";
// Formatted with the channel number, 1 to 10.
inline constexpr std::string_view kChannelLinePrefix = " 编程器 {} : ";
// The counters since the job was loaded: good, failed, the yield in percent.
inline constexpr std::string_view kTallySummary = "OK {}  NG {}  良率 {:.1f}%";
inline constexpr std::string_view kTallyNone = "OK 0  NG 0  良率 —";
// A gauge's tool tip: the serial number the channel's last chip got.
inline constexpr std::string_view kGaugeSerialNumber = "序列号：{}";
// The station strip: who runs the station and the lot being made, once known.
inline constexpr std::string_view kOperatorShown = "操作员：{}";
inline constexpr std::string_view kNoOperator = "操作员：未登记";
inline constexpr std::string_view kLotShown = "批号：{}";
// Operator and engineer modes.
inline constexpr std::string_view kAskOperator = "操作员编号（输入或扫描）：";
inline constexpr std::string_view kAskPassword = "工程师密码：";
inline constexpr std::string_view kWrongPassword = "密码错误，仍为操作员模式";
inline constexpr std::string_view kNoPassword =
    "未设置工程师密码：请先用 px800-cli station set-password 设置";
inline constexpr std::string_view kEngineerMode = "已进入工程师模式";
inline constexpr std::string_view kOperatorMode = "操作员模式";
// Check Ports: every port usable, or not.
inline constexpr std::string_view kPortsUsable = "所有端口均可使用";
inline constexpr std::string_view kPortsNotUsable = "有端口不能使用，修复方法见详细信息";

}  // namespace px800::view::texts

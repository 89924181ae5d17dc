#pragma once

#include <string_view>

// User-visible texts of the station settings and of the scan field.
namespace px800::app::texts::station {

inline constexpr std::string_view kStationUnusable =
    "工位设置文件\"{}\"无法使用：{}。工位保持操作员模式，工程师密码无效；请用 px800-cli station "
    "修复。";

// One line per scan, saying what it did or why it was refused.
inline constexpr std::string_view kScanOperator = "扫描：操作员 {}";
inline constexpr std::string_view kScanLot = "扫描：批号 {}";
inline constexpr std::string_view kScanProject = "扫描：已加载工程 {}";
inline constexpr std::string_view kScanProjectChecked = "扫描：已加载工程 {}，指纹 {:08X} 相符";
inline constexpr std::string_view kScanProjectFailed = "扫描：工程 {} 未加载：{}";
inline constexpr std::string_view kScanNoLoader = "扫描：此处不能加载工程 {}";
inline constexpr std::string_view kScanNoProject = "扫描：工程文件夹 {} 中没有工程\"{}\"，已拒绝";
inline constexpr std::string_view kScanAmbiguous =
    "扫描：工程文件夹 {} 中有多个工程名只差大小写的\"{}\"，已拒绝";
inline constexpr std::string_view kScanBadName =
    "扫描：\"{}\"不是工程名（不能含 /、\\ 或 ..），已拒绝";
inline constexpr std::string_view kScanBadFingerprint =
    "扫描：\"{}\"的指纹\"{}\"不是 8 位十六进制数，未加载工程";
inline constexpr std::string_view kScanEmptyOperator = "扫描：操作员编号为空，已拒绝";
inline constexpr std::string_view kScanDuplicate =
    "扫描：\"{}\"与上一次扫描相同（重复扫描），已拒绝";
inline constexpr std::string_view kScanTooLong = "扫描：内容过长（{} 个字符，最多 {} 个），已拒绝";
inline constexpr std::string_view kScanUnreadable = "扫描：内容含有控制字符或无效字符，已拒绝";

}  // namespace px800::app::texts::station

#pragma once

#include <string_view>

#include "app/Ui.hpp"

// User-visible texts of the serial-number rule's group and of its editor.
namespace px800::app::texts::rule {

// The group on the serial-number page.
inline constexpr std::string_view kNoRule = "未加载规则";
inline constexpr std::string_view kNone = "—";
inline constexpr std::string_view kDependsOnChip = "取决于芯片的 UID";
// One list's lines left: its field's name and the count.
inline constexpr std::string_view kListLeft = "{} 剩 {} 行";
// Committed, returned and voided numbers of the sequence.
inline constexpr std::string_view kCounts = "{} / {} / {}";

// The editor.
inline constexpr std::string_view kEditorCaption = "编辑序列号规则";
// The preview's heading: the index in the sequence (and the unique ID the chip is taken to
// have), or what stands in the way.
inline constexpr std::string_view kNextChip = "下一个芯片（序号 {}）：";
inline constexpr std::string_view kNextChipExampleUid = "下一个芯片（序号 {}，示例 UID {}）：";
inline constexpr std::string_view kRuleFault = "规则有误：";
inline constexpr std::string_view kPlacementFault = "规则与所选芯片或其数据不符：";
inline constexpr std::string_view kNotSaved = "规则未保存：{}";
inline constexpr std::string_view kNotARuleFile = "\"{}\"不能作为序列号规则编辑：{}";

// The file dialogs of the group and of the editor.
inline constexpr FileDialogSpec kOpenRule{
    "打开序列号规则", "Serial-number rules (*.json)|*.json|All files (*.*)|*.*", 1, ""};
inline constexpr FileDialogSpec kSaveRule{
    "保存序列号规则", "Serial-number rules (*.json)|*.json|All files (*.*)|*.*", 1, "*.json"};

}  // namespace px800::app::texts::rule

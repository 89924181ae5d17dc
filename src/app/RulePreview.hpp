#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/RuleDraft.hpp"
#include "data/SerialRule.hpp"

namespace px800::app {

// What the chips to come depend on besides the rule: the ledger, the day, the chip and its
// data. The rule's group and its editor ask through these.
struct RuleContext {
  // The next fresh index of a sequence; nothing, and error says why, without a ledger.
  std::function<std::optional<std::uint64_t>(const std::string& sequence, std::string& error)>
      NextIndex;
  std::function<data::RuleDate()> Today;
  // Why the rule does not fit the chip chosen and its data; empty when it fits or no chip is
  // chosen yet.
  std::function<std::string(const data::SerialRule& rule)> Placement;
};

// The unique ID a preview numbers a chip by when the rule reads one.
inline constexpr data::ChipUid kExampleUid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                           0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};

// The bytes the next chip would get by a draft, or what stands in the way: a heading ("下一个
// 芯片（序号 3）：", or the kind of fault) and the text under it (the bytes, or the fault as
// the rule's reader, the placement check or the ledger gave it).
struct DraftPreview {
  bool Ok = false;
  std::string Title;
  std::string Text;
  std::optional<data::SerialRule> Rule;  // the draft as read, when it could be
};
// List files are read from folder.
DraftPreview PreviewDraft(const RuleDraft& draft, const std::filesystem::path& folder,
                          const RuleContext& context);

}  // namespace px800::app

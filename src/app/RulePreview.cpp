/*
 * Shows what a draft rule would write on the next chip by sending it down the same path a saved
 * rule takes: its DraftJson text is parsed by data::ParseSerialRule, checked for placement, given
 * the next index from the ledger and rendered. Each stage that fails fills Title and Text with its
 * own message and returns with Ok left false.
 */
#include "app/RulePreview.hpp"

#include <fmt/format.h>

#include "app/SerialRuleTexts.hpp"
#include "app/texts.hpp"

namespace px800::app {

DraftPreview PreviewDraft(const RuleDraft& draft, const std::filesystem::path& folder,
                          const RuleContext& context) {
  DraftPreview preview;
  // Parsing the text DraftJson writes means the preview judges what saving the draft would write.
  data::RuleLoad load = data::ParseSerialRule(DraftJson(draft), folder);
  if (!load.Rule) {
    preview.Title = texts::rule::kRuleFault;
    preview.Text = std::move(load.Error);
    return preview;
  }
  preview.Rule = std::move(load.Rule);
  const data::SerialRule& rule = *preview.Rule;
  // Placement is optional; without one no rule is refused for where it lies.
  if (std::string misfit = context.Placement ? context.Placement(rule) : ""; !misfit.empty()) {
    preview.Title = texts::rule::kPlacementFault;
    preview.Text = std::move(misfit);
    return preview;
  }
  std::string error;
  const std::optional<std::uint64_t> index = context.NextIndex(rule.Name, error);
  if (!index) {
    preview.Title = fmt::format(texts::kSnLedgerUnusable, "");
    preview.Text = std::move(error);
    return preview;
  }
  data::ChipInputs chip{*index, std::nullopt, context.Today()};
  // A rule that reads the chip's UID is rendered with the example UID, which the title then shows.
  if (rule.ReadsUid()) chip.Uid = kExampleUid;
  const data::RenderResult bytes = data::RenderRule(rule, chip);
  if (!bytes.Error.empty()) {
    preview.Title = texts::rule::kRuleFault;
    preview.Text = bytes.Error;
    return preview;
  }
  preview.Ok = true;
  std::string uid;
  for (const std::uint8_t b : kExampleUid) uid += fmt::format("{:02X}", b);
  preview.Title = rule.ReadsUid() ? fmt::format(texts::rule::kNextChipExampleUid, *index, uid)
                                  : fmt::format(texts::rule::kNextChip, *index);
  preview.Text = data::DescribeBytes(bytes.Fields);
  return preview;
}

}  // namespace px800::app

/*
 * Shows the loaded serial-number rule and its ledger in the page's controls, and turns the page's
 * buttons into calls on the parts it was given. Refresh fills in the rule's file, sequence and
 * field table, then ShowLedger asks the assigner's ledger for the sequence's status. It shows the
 * next fresh index, that index's rendered bytes, the lines each list has left, the counts and the
 * open leases. Context bundles lambdas over the same parts for the editor and for rendering; they
 * capture this, so the page must outlive any context it hands out.
 */
#include "app/SerialRulePage.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/SerialRuleEditor.hpp"
#include "app/SerialRuleTexts.hpp"
#include "app/texts.hpp"

namespace px800::app {
namespace {

// The name of the choice matching the field's format among the choices its kind offers, or an
// empty name when none matches.
std::string FormatOf(const data::RuleField& field) {
  for (const data::FormatChoice& choice : data::FormatChoices(field.Kind)) {
    if (choice.Format == field.Format) return std::string(choice.Name);
  }
  return {};
}

std::vector<view::TextTable::Row> FieldRows(const data::SerialRule& rule) {
  std::vector<view::TextTable::Row> rows;
  for (const data::RuleField& f : rule.Fields) {
    // One row per field, in the rule's order; the address is eight upper-case hex digits, so
    // 0x1000 shows as 0x00001000.
    rows.push_back({f.Name, std::string(data::KindName(f.Kind)), FormatOf(f),
                    fmt::format("0x{:08X}", f.Address), fmt::format("{}", f.Width)});
  }
  return rows;
}

}  // namespace

SerialRulePage::SerialRulePage(Parts parts) : p_(std::move(parts)) {
  // The settings go to the numbering as they are changed, whoever changes them.
  ChkBoxReuseSN.Changed.Connect([this] { p_.Serials.ReuseWhenInDoubt = ChkBoxReuseSN.Checked(); });
  SpinEditBlock.Changed.Connect(
      [this] { p_.Serials.BlockSize = static_cast<std::uint32_t>(SpinEditBlock.Value()); });
  // Shows the assigner's current settings in the two controls, and the rule if there is one,
  // before anything is clicked.
  Refresh();
}

RuleContext SerialRulePage::Context() {
  RuleContext context;
  context.NextIndex = [this](const std::string& sequence,
                             std::string& error) -> std::optional<std::uint64_t> {
    SerialLedger* ledger = p_.Serials.Ledger(error);
    // If either step fails there is no index, and error holds what the ledger calls left in it.
    const auto status = ledger ? ledger->StatusOf(sequence, error) : std::nullopt;
    if (!status) return std::nullopt;
    return status->NextFresh;
  };
  context.Today = [this] {
    const view::LocalTime now = p_.Clock.Now();
    return data::RuleDate{now.Year, now.Month, now.Day};
  };
  context.Placement = [this](const data::SerialRule& rule) {
    const data::TargetInfo& t = p_.Target;
    // With no chip chosen there is no placement to check, and this is reported as an empty string.
    if (!t.ChipSelected) return std::string();
    return data::CheckRulePlacement(rule, t.FlashStart, t.FlashSizeKB, p_.Images.FlashImage);
  };
  return context;
}

void SerialRulePage::LoadRuleClick() {
  const std::optional<std::string> file = p_.ui.OpenFileName(texts::rule::kOpenRule);
  if (!file) return;
  Say(p_.ui, p_.SetRule(*file));
}

void SerialRulePage::ClearRuleClick() {
  p_.SetRule({});
}

void SerialRulePage::EditRuleClick() {
  SerialRuleEditor editor({p_.ui, Context(), p_.SetRule});
  const std::filesystem::path& file = p_.Serials.RuleFile();
  std::string error;
  // With no rule file the editor starts on a new rule; a file that cannot be opened stops here
  // with an error box.
  if (!file.empty() && !editor.Open(file, error)) {
    p_.ui.Error(fmt::format(texts::rule::kNotARuleFile, file.string(), error));
    return;
  }
  p_.ui.EditSerialRule(editor);
  // The editor may have set a new rule through SetRule, so the page is shown again afterwards.
  Refresh();
}

void SerialRulePage::Refresh() {
  ChkBoxReuseSN.SetChecked(p_.Serials.ReuseWhenInDoubt);
  SpinEditBlock.SetValue(p_.Serials.BlockSize);
  const data::SerialRule* rule = p_.Serials.Rule();
  ButtonClearRule.SetEnabled(rule != nullptr);
  const std::string none(texts::rule::kNone);
  RuleFileName.SetText(rule ? p_.Serials.RuleFile().filename().string()
                            : std::string(texts::rule::kNoRule));
  RuleSequence.SetText(rule ? rule->Name : none);
  RuleFields.SetRows(rule ? FieldRows(*rule) : std::vector<view::TextTable::Row>{});
  if (rule) {
    ShowLedger(*rule);
    return;
  }
  for (view::Control* figure : {&RuleNextIndex, &RuleNextBytes, &RuleListLeft, &RuleCounts}) {
    figure->SetText(none);
  }
  RuleLeases.SetRows({});
}

void SerialRulePage::ShowLedger(const data::SerialRule& rule) {
  const std::string none(texts::rule::kNone);
  std::string error;
  SerialLedger* ledger = p_.Serials.Ledger(error);
  const auto status = ledger ? ledger->StatusOf(rule.Name, error) : std::nullopt;
  if (!status) {
    RuleNextIndex.SetText(none);
    RuleNextBytes.SetText(none);
    RuleListLeft.SetText(none);
    RuleCounts.SetText(fmt::format(texts::kSnLedgerUnusable, error));
    RuleLeases.SetRows({});
    return;
  }
  RuleNextIndex.SetText(fmt::format("{}", status->NextFresh));
  // Bytes that read the chip's UID cannot be rendered before a chip is there.
  if (rule.ReadsUid()) {
    RuleNextBytes.SetText(std::string(texts::rule::kDependsOnChip));
  } else {
    const data::RenderResult next =
        data::RenderRule(rule, {status->NextFresh, std::nullopt, Context().Today()});
    RuleNextBytes.SetText(next.Error.empty() ? data::DescribeBytes(next.Fields) : next.Error);
  }
  // A returned number is given again before a fresh one: its line is not used up.
  std::string left;
  for (const data::RuleField& f : rule.Fields) {
    if (f.Kind != data::FieldKind::List) continue;
    const std::uint64_t lines = f.ListLines();
    // Capping at the list's length keeps the subtraction from wrapping. With 100 lines, NextFresh
    // 30 and 2 returned, 72 lines are left; with NextFresh 150, only the 2 returned are left.
    const std::uint64_t used = std::min(lines, status->NextFresh);
    if (!left.empty()) left += ", ";
    left += fmt::format(texts::rule::kListLeft, f.Name, lines - used + status->Returned);
  }
  RuleListLeft.SetText(left.empty() ? none : left);
  RuleCounts.SetText(
      fmt::format(texts::rule::kCounts, status->Committed, status->Returned, status->Voided));
  std::vector<view::TextTable::Row> leases;
  for (const SerialLedger::Lease& lease : status->OpenLeases) {
    leases.push_back({fmt::format("{}", lease.Start), fmt::format("{}", lease.Size), lease.Unit});
  }
  RuleLeases.SetRows(std::move(leases));
}

}  // namespace px800::app

/*
 * Stands in for the window's operator in tests. Each prompt adds a labelled line to shown, so a
 * test can check which questions came and in what order. Answers come from fields the test sets
 * beforehand. Queued answers are used front first. Flags and optional values give the same answer
 * on every call. Callbacks act on a dialog as the operator would, and an unset callback leaves the
 * dialog untouched.
 */
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/SmallDialogs.hpp"
#include "app/Ui.hpp"

namespace px800::test {

// Answers the window's questions from a script and keeps what it was shown.
class ScriptedUi : public app::Ui {
 public:
  void Information(std::string_view text) override {
    shown.emplace_back("info: " + std::string(text));
  }
  void Error(std::string_view text) override { shown.emplace_back("error: " + std::string(text)); }
  data::BadLineAnswer BadObjectLine(std::string_view text) override {
    shown.emplace_back("bad line: " + std::string(text));
    // An empty queue answers GoOn, so a test that queues nothing lets every bad line through.
    if (badLineAnswers.empty()) return data::BadLineAnswer::GoOn;
    const auto answer = badLineAnswers.front();
    badLineAnswers.pop_front();
    return answer;
  }
  // The offset dialog takes binaryOffset (from the flash start), or offsetText as typed.
  void ShowOffsetDialog(app::OffsetDialog& dialog) override {
    shown.emplace_back("offset dialog");
    // binaryOffset is added to the dialog's flash start and written as eight hex digits. For
    // example, start 0x1000 plus offset 0x20 gives "0x00001020".
    if (binaryOffset) {
      dialog.EditOfsAddr.SetText(fmt::format("0x{:08X}", dialog.FlashStart() + *binaryOffset));
    }
    // When both fields are set, offsetText is written second and replaces the computed address.
    if (offsetText) dialog.EditOfsAddr.SetText(*offsetText);
  }
  void ShowReadAddressDialog(app::ReadAddressDialog& dialog) override {
    shown.emplace_back("read-address dialog");
    if (readAddressDialog) readAddressDialog(dialog);
  }
  void ShowFixedDataDialog(app::FixedDataDialog& dialog) override {
    shown.emplace_back("fixed-data dialog");
    if (fixedDataDialog) fixedDataDialog(dialog);
  }
  void ShowLogConfigDialog(app::LogConfigDialog& dialog) override {
    shown.emplace_back("log configuration dialog");
    if (logConfigDialog) logConfigDialog(dialog);
  }
  std::optional<std::string> OpenFileName(const app::FileDialogSpec& dialog) override {
    shown.emplace_back("open: " + std::string(dialog.Title));
    // Only the latest open or save dialog's filter is kept.
    lastFilter = std::string(dialog.Filter);
    // The same fileToOpen comes back on every call until the test changes it.
    return fileToOpen;
  }
  std::optional<app::SaveChoice> SaveFileName(const app::FileDialogSpec& dialog) override {
    shown.emplace_back("save: " + std::string(dialog.Title));
    lastFilter = std::string(dialog.Filter);
    return fileToSave;
  }

  bool GoOnAfterDifference(std::string_view text) override {
    shown.emplace_back("difference: " + std::string(text));
    // Once the queue runs out, every further difference is answered false.
    if (differenceAnswers.empty()) return false;
    const bool answer = differenceAnswers.front();
    differenceAnswers.pop_front();
    return answer;
  }

  bool ConfirmIrreversibleLevel(std::string_view text) override {
    shown.emplace_back("confirm: " + std::string(text));
    return confirmLevel;
  }
  void EditOptionBytes(optionbytes::OptionByteEditor& editor) override {
    shown.emplace_back("option-byte editor");
    if (editOptionBytes) editOptionBytes(editor);
  }
  void EditSerialRule(app::SerialRuleEditor& editor) override {
    shown.emplace_back("serial-rule editor");
    if (editSerialRule) editSerialRule(editor);
  }
  bool Confirm(std::string_view text) override {
    shown.emplace_back("question: " + std::string(text));
    return confirmAnswer;
  }

  std::vector<std::string> shown;
  // Both default to true, so confirmations and questions go ahead unless a test turns them off.
  bool confirmLevel = true;
  bool confirmAnswer = true;                                            // Yes to a question
  std::function<void(optionbytes::OptionByteEditor&)> editOptionBytes;  // what the operator does
  std::function<void(app::SerialRuleEditor&)> editSerialRule;
  std::deque<bool> differenceAnswers;  // true = Yes; Abort when the script runs out
  std::deque<data::BadLineAnswer> badLineAnswers;
  std::optional<std::uint32_t> binaryOffset;
  std::optional<std::string> offsetText;
  std::function<void(app::ReadAddressDialog&)> readAddressDialog;
  std::function<void(app::FixedDataDialog&)> fixedDataDialog;
  std::function<void(app::LogConfigDialog&)> logConfigDialog;
  std::optional<std::string> fileToOpen;
  std::optional<app::SaveChoice> fileToSave;
  std::string lastFilter;
};

}  // namespace px800::test

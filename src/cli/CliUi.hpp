#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "app/Ui.hpp"

namespace px800::cli {

// Answers the window's questions from the command line's options; every box goes to the
// error stream.
class CliUi : public app::Ui {
 public:
  CliUi(std::ostream& err, bool keepGoing, std::uint32_t binaryOffset,
        bool goOnAfterDifference = false)
      : err_(err),
        keepGoing_(keepGoing),
        binaryOffset_(binaryOffset),
        goOnAfterDifference_(goOnAfterDifference) {}

  void Information(std::string_view text) override;
  void Error(std::string_view text) override;
  data::BadLineAnswer BadObjectLine(std::string_view text) override;
  // The offset dialog takes --offset (from the flash start); the read-address, fixed-data and
  // log configuration dialogs are left as they open; no file is chosen.
  void ShowOffsetDialog(app::OffsetDialog& dialog) override;
  void ShowReadAddressDialog(app::ReadAddressDialog&) override {}
  void ShowFixedDataDialog(app::FixedDataDialog&) override {}
  void ShowLogConfigDialog(app::LogConfigDialog&) override {}
  std::optional<std::string> OpenFileName(const app::FileDialogSpec&) override {
    return std::nullopt;
  }
  std::optional<app::SaveChoice> SaveFileName(const app::FileDialogSpec&) override {
    return std::nullopt;
  }
  bool GoOnAfterDifference(std::string_view text) override;  // shown; Abort unless told
  // The command line offers no option-byte editor and no L2 choice through it.
  bool ConfirmIrreversibleLevel(std::string_view) override { return false; }
  void EditOptionBytes(optionbytes::OptionByteEditor&) override {}
  void EditSerialRule(app::SerialRuleEditor&) override {}
  // Nobody answers on a command line: No.
  bool Confirm(std::string_view) override { return false; }

 private:
  std::ostream& err_;
  bool keepGoing_;
  std::uint32_t binaryOffset_;
  bool goOnAfterDifference_;
};

}  // namespace px800::cli

/*
 * Carries out the command line's side of the window's boxes: each message goes to the error stream
 * through view::Shown, and each question is answered from a flag given when the object was made.
 */
#include "cli/CliUi.hpp"

#include <fmt/format.h>

#include "app/SmallDialogs.hpp"
#include "view/Language.hpp"

namespace px800::cli {

void CliUi::Information(std::string_view text) {
  err_ << view::Shown(text) << '\n';
}

void CliUi::Error(std::string_view text) {
  err_ << view::Shown(text) << '\n';
}

data::BadLineAnswer CliUi::BadObjectLine(std::string_view text) {
  err_ << view::Shown(text) << '\n';
  // With --keep-going a bad object line is skipped and loading goes on; otherwise loading stops at
  // the first one.
  return keepGoing_ ? data::BadLineAnswer::GoOn : data::BadLineAnswer::Stop;
}

void CliUi::ShowOffsetDialog(app::OffsetDialog& dialog) {
  // The dialog's edit gets the flash start plus --offset as eight hex digits; for example,
  // 0x08000000 plus 0x100 gives "0x08000100".
  dialog.EditOfsAddr.SetText(fmt::format("0x{:08X}", dialog.FlashStart() + binaryOffset_));
}

bool CliUi::GoOnAfterDifference(std::string_view text) {
  err_ << view::Shown(text) << '\n';
  return goOnAfterDifference_;
}

}  // namespace px800::cli

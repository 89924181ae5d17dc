/*
 * Decides which window controls and dropped files operator mode allows, matching control names
 * against a fixed list and file names against one extension.
 */
#include "app/OperatorMode.hpp"

#include <algorithm>
#include <array>

#include "app/ImageLoader.hpp"

namespace px800::app {

bool OperatorMayUse(std::string_view controlName) {
  // Matching is exact and case-sensitive, so a control's name must appear here spelled exactly as
  // the window names it.
  static constexpr std::array<std::string_view, 13> kUsable{
      "SpdBtnExit",  "SpdBtnLdPrj",          "SpdBtnDownLoad", "AutoSpdBtn",   "RetryFailed",
      "Exit1",       "LoadFromProjectFile1", "Download1",      "AutoProgram1", "RetryFailed1",
      "CheckPorts1", "EngineerMode1",        "About1"};
  return std::find(kUsable.begin(), kUsable.end(), controlName) != kUsable.end();
}

void LockForOperator(view::MainControls& controls, bool on) {
  for (const view::MainControls::Named& command : controls.Commands()) {
    command.Item->SetLocked(on && !OperatorMayUse(command.Name));
  }
  // Unlocking clears every lock; the project button is forced visible only when locking.
  if (on) controls.SpdBtnLdPrj.SetVisible(true);
}

bool OperatorMayOpen(std::string_view path) {
  // Only the extension is compared, against the upper-case form ".PVN".
  return UpperExtension(std::string(path)) == ".PVN";
}

}  // namespace px800::app

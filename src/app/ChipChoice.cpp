/*
 * Keeps the chosen chip in target and job and makes the window's controls follow it. A menu click
 * runs the data-side selection and shows the name, then MCUNameEditChange clears the image, resets
 * the option bytes and the voltage, and calls ShowChipControls. SelectFlashRange sets the same
 * target and job fields for a chip known only by its range and touches no control.
 */
#include "app/ChipChoice.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/ChipSelection.hpp"

namespace px800::app {

void ChipChoice::ChipMenuClick(std::string_view caption) {
  data::SelectMenuChip(target_, job_, caption);
  // The full selection runs even when the entry's name is already shown: the entry itself
  // leaves flash at address 0, which only the selection maps to the chip's real range.
  view_.controls.MCUNameEdit.SetText(target_.ChipName);
  // Runs before the size labels below: ApplyChipSelection inside it writes the applied flash-size
  // text, which the next line then replaces with the menu one.
  MCUNameEditChange();
  view_.controls.lbFlashSize.SetText(fmt::format(texts::kFlashSizeMenu, target_.FlashSizeKB));
  // A chip without EEPROM leaves the EEPROM label as it was.
  if (target_.EepSize != 0) {
    view_.controls.lbEEPSize.SetText(fmt::format(texts::kEepSize, target_.EepSize));
  }
}

void ChipChoice::MCUNameEditChange() {
  view::MainControls& c = view_.controls;
  if (target_.ChipSelected) {
    c.HexViewer.Clear();
    // An image loaded for the previous chip no longer counts, so the viewer is emptied and
    // ImageLoaded dropped.
    target_.ImageLoaded = false;
    c.ButtonOpt.SetVisible(true);
    c.CheckBoxOpt.SetEnabled(true);
    c.ChkBoxEnROP.SetVisible(false);
    c.ChkBoxEnROP.SetChecked(false);
    c.ChkBoxTrimHSC.SetVisible(false);
    view_.log.LogLine(fmt::format(texts::kChipSelected, target_.ChipName));
    // Option bytes go back to their defaults before ApplyChipSelection runs.
    optionBytes_.SetDefaultOptionBytes();
    ApplyChipSelection();  // interface voltage back to 3.3 V, enabled
    c.CheckBoxOTP.SetChecked(false);
  }
  ShowChipControls();
}

void ChipChoice::ShowChipControls() {
  view::MainControls& c = view_.controls;
  if (target_.ChipSelected) {
    for (view::Control* otp :
         {&c.CheckBoxOTP, &c.TabSheetEEP, &c.ReadOTPMemory1, &c.WriteOTPDataMemory1,
          &c.SaveOTPDatatoFile1, &c.LoadOTPDataFile1}) {
      otp->SetVisible(target_.HasOtp);
    }
    // A chip with LowFlashWindow still shows its option-byte controls, but greyed out.
    c.CheckBoxOpt.SetEnabled(!target_.LowFlashWindow);
    c.ButtonOpt.SetEnabled(!target_.LowFlashWindow);
  }
  const bool hasOptionBytes = target_.OptionByteCount > 0;
  c.CheckBoxOpt.SetVisible(hasOptionBytes);
  // Option bytes that cannot be programmed are never asked for.
  c.CheckBoxOpt.SetChecked(hasOptionBytes && !target_.LowFlashWindow);
  c.WriteOptionByte1.SetVisible(hasOptionBytes);
  c.ReadOptionByte1.SetVisible(hasOptionBytes);
  c.ButtonOpt.SetVisible(target_.ChipSelected && hasOptionBytes);
}

void ChipChoice::ApplyChipSelection() {
  data::ApplyChipSelection(target_, job_);
  view_.controls.RadioGpVolt.SetItemIndex(0);
  view_.controls.RadioGpVolt.SetEnabled(true);
  view_.controls.lbFlashSize.SetText(fmt::format(texts::kFlashSizeApplied, target_.FlashSizeKB));
}

void ChipChoice::SelectFlashRange(std::uint32_t flashStart, std::uint16_t flashSizeKB) {
  target_.ChipSelected = true;
  target_.ImageLoaded = false;
  target_.FlashStart = flashStart;
  target_.FlashSizeKB = flashSizeKB;
  // Address of the last flash byte: 0x08000000 with 64 KB gives 0x08000000 + 65536 - 1 =
  // 0x0800FFFF.
  target_.FlashEnd = flashStart + flashSizeKB * 1024u - 1;
  job_.UsedFlashKB = flashSizeKB;
  job_.FlashSizeCopy = flashSizeKB;
}

}  // namespace px800::app

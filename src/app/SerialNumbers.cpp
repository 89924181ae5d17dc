/*
 * Handlers behind the serial-number controls and the fixed-data dialog: SerialNumbers shows the
 * current number in hex or decimal and steps job_.SnStart after each chip, and FixedDataDialog
 * turns the dialog's text into bytes written into the flash image.
 */
#include "app/SerialNumbers.hpp"

#include <fmt/format.h>

#include "app/SmallDialogs.hpp"
#include "app/texts.hpp"
#include "data/FixedData.hpp"
#include "data/TextNumbers.hpp"

namespace px800::app {

void FixedDataDialog::FormShow() {
  AddrEditSN.SetText(fmt::format("0x{:08X}", target_.FlashStart));
}

void FixedDataDialog::RadioGrpSNClick() {
  const bool dataArea = RadioGrpSN.ItemIndex() == 1;
  AddrEditSN.SetText(fmt::format("0x{:08X}", dataArea ? target_.EepStart : target_.FlashStart));
}

bool FixedDataDialog::BitBtnOKClick() {
  if (EditDataSN.Text().empty()) {
    ui_.Information(texts::kEnterSerialData);
    return false;
  }
  const auto address = DialogNumber(AddrEditSN.Text());
  if (!address) {
    ui_.Error(fmt::format(texts::kDialogNotANumber, AddrEditSN.Label(), AddrEditSN.Text()));
    return false;
  }
  return ApplyFixedData(*address);
}

bool FixedDataDialog::ApplyFixedData(std::uint32_t address) {
  const data::FixedData fixed =
      data::FixedDataBytes(EditDataSN.Text(), RadioGroupFM.ItemIndex() == 1);
  if (!fixed.Unconvertible.empty()) {
    ui_.Error(fmt::format(texts::kNoGbkForm, fixed.Unconvertible));
    return false;
  }
  const std::vector<std::uint8_t>& bytes = fixed.Bytes;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // With FlashStart 0x08000000 and address 0x08000010, byte k goes to index 0x10 + k; the modulo
    // keeps every index below 0x100000.
    images_.FlashImage[(address - target_.FlashStart + k) % 0x100000] = bytes[k];
  }
  // Only the main area refreshes the flash view, and only when a callback was given.
  if (RadioGrpSN.ItemIndex() == 0 && showFlashView_) showFlashView_();
  return true;
}

std::string SerialNumbers::SerialText(std::uint32_t value) const {
  return view_.controls.ChkBoxSNDP.Checked() ? fmt::format("{}", value)
                                             : fmt::format("0x{:08X}", value);
}

void SerialNumbers::ChkBoxSNDPClick() {
  view::Control& edit = view_.controls.SNEdit1;
  const auto value = data::ParseInteger(edit.Text(), 64);
  if (!value) {
    ui_.Error(fmt::format(texts::kDialogNotANumber, edit.Label(), edit.Text()));
    return;
  }
  // The cast keeps the low 32 bits: a parsed 0x100000005 is shown as 5 or 0x00000005.
  edit.SetText(SerialText(static_cast<std::uint32_t>(*value)));
}

void SerialNumbers::AdvanceSerialNumber() {
  const view::MainControls& c = view_.controls;
  if (!c.ChkBoxPCSN.Checked() || !c.CheckBoxSN.Checked()) return;
  // With SnStart 0xFFFFFFFE and SnStep 3, the next number is 0x00000001.
  job_.SnStart += job_.SnStep;  // wraps modulo 2^32
  view_.controls.SNEdit1.SetText(SerialText(job_.SnStart));
}

void SerialNumbers::ButtonCfgSNClick() {
  if (!target_.ChipSelected || !target_.ImageLoaded) {
    ui_.Information(texts::kSelectChipAndData);
    return;
  }
  // FormShow runs first, so each opening starts at the flash start address.
  fixedData_.FormShow();
  ui_.ShowFixedDataDialog(fixedData_);
}

}  // namespace px800::app

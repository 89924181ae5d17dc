/*
 * Reads and checks the numbers typed into the read-address and BIN-offset dialogs. It writes the
 * read address and count into the job, or returns the offset from the flash start.
 */
#include "app/SmallDialogs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/Ui.hpp"
#include "app/texts.hpp"
#include "data/TextNumbers.hpp"

namespace px800::app {

std::optional<std::uint32_t> DialogNumber(std::string_view text) {
  const auto value = data::ParseInteger(text, 32);
  if (!value) return std::nullopt;
  // The cast keeps the low 32 bits of the parsed value.
  return static_cast<std::uint32_t>(*value);
}

void ReadAddressDialog::FormShow() {
  EditAddr.SetText(fmt::format("0x{:08X}", job_.ReadAddress));
  SpinEditRD.SetValue(job_.ReadCount);
}

void ReadAddressDialog::BitBtnOKClick() {
  const auto address = DialogNumber(EditAddr.Text());
  if (!address) {
    ui_.Error(fmt::format(texts::kDialogNotANumber, EditAddr.Label(), EditAddr.Text()));
    return;
  }
  job_.ReadCount =
      static_cast<std::uint16_t>(std::clamp<std::int64_t>(SpinEditRD.Value(), 16, 4096));
  // Clearing the low four bits rounds down to a multiple of 16: 0x1237 becomes 0x1230.
  job_.ReadAddress = *address & 0xFFFFFFF0u;
}

void OffsetDialog::FormShow(std::uint32_t flashStart) {
  flashStart_ = flashStart;
  EditOfsAddr.SetText(fmt::format("0x{:08X}", flashStart));
}

std::optional<std::uint32_t> OffsetDialog::BitBtn1Click(std::string& error) const {
  const auto address = DialogNumber(EditOfsAddr.Text());
  if (!address) {
    error = fmt::format(texts::kOffsetNotANumber, EditOfsAddr.Text());
    return std::nullopt;
  }
  if (*address < flashStart_) {
    error = fmt::format(texts::kOffsetBelowFlash, *address, flashStart_);
    return std::nullopt;
  }
  // For a flash start of 0x08000000 and the text 0x08008000, the offset is 0x8000.
  return *address - flashStart_;
}

}  // namespace px800::app

#pragma once

#include <cstdint>
#include <string_view>

#include "app/OptionByteActions.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The chip the job is for, and the controls that follow it: the OTP controls and page, the
// option-byte ones, the interface voltage and the size labels.
class ChipChoice {
 public:
  ChipChoice(data::TargetInfo& target, data::JobSettings& job, view::Presentation& view,
             OptionByteActions& optionBytes)
      : target_(target), job_(job), view_(view), optionBytes_(optionBytes) {}

  // Chip menu entries ("CMT4531KCQ6", "CMT4531EQRx").
  void ChipMenuClick(std::string_view caption);
  // The chip name shown changed: the controls and the address map follow the chip.
  void MCUNameEditChange();
  // A chip known only by its flash range, for the command line.
  void SelectFlashRange(std::uint32_t flashStart, std::uint16_t flashSizeKB);
  // The controls that follow the chip: the OTP controls and pages, the option-byte ones.
  void ShowChipControls();

 private:
  void ApplyChipSelection();

  data::TargetInfo& target_;
  data::JobSettings& job_;
  view::Presentation& view_;
  OptionByteActions& optionBytes_;
};

}  // namespace px800::app

#pragma once

#include <array>
#include <string_view>

#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"

namespace px800::data {

// The chip menu's entries, in order. Both select the same CMT4531 chip description.
inline constexpr std::array<std::string_view, 2> kChipMenuEntries{"CMT4531KCQ6", "CMT4531EQRx"};

// What a chip menu entry writes into the target and the job before its name is shown.
void SelectMenuChip(TargetInfo& target, JobSettings& job, std::string_view caption);

// Turns the selected chip into its address map and the job flags that follow from it.
void ApplyChipSelection(TargetInfo& target, JobSettings& job);

}  // namespace px800::data

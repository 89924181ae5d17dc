#pragma once

#include <span>
#include <string_view>

namespace px800::data {

// The part names the program carries, by series. Names only: no selection reads sizes or
// codes from here.
struct ChipSeries {
  std::string_view Name;
  std::span<const std::string_view> Parts;
};

std::span<const ChipSeries> ChipCatalogue();

}  // namespace px800::data

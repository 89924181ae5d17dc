// Serial-number rules through their reader: whatever a rule file holds, it is refused with a
// reason or read into fields whose rendered bytes are as wide as the fields say, the same each
// time, and placed on a chip without reading past the image.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/SerialRule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::data;
  const RuleLoad load =
      ParseSerialRule(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent");
  if (!load.Rule) {
    if (load.Error.empty()) __builtin_trap();
    return 0;
  }
  const SerialRule& rule = *load.Rule;
  const std::vector<std::uint8_t> image(64 * 1024, 0xFF);
  CheckRulePlacement(rule, 0x08000000, 64, image);
  CanonicalRuleBytes(rule);
  UnitWritable(rule);
  ChipUid uid{};
  for (std::size_t i = 0; i < uid.size(); ++i) uid[i] = static_cast<std::uint8_t>(i * 37);
  for (const std::uint64_t index : {std::uint64_t{0}, std::uint64_t{12345}}) {
    const ChipInputs chip{index, uid, {2026, 12, 13}};
    const RenderResult once = RenderRule(rule, chip);
    const RenderResult twice = RenderRule(rule, chip);
    if (once.Error != twice.Error || once.Fields.size() != twice.Fields.size()) __builtin_trap();
    if (!once.Error.empty()) continue;
    if (once.Fields.size() != rule.Fields.size()) __builtin_trap();
    for (std::size_t k = 0; k < once.Fields.size(); ++k) {
      if (once.Fields[k].Bytes != twice.Fields[k].Bytes) __builtin_trap();
      if (once.Fields[k].Bytes.size() != rule.Fields[k].Width) __builtin_trap();
    }
    DescribeBytes(once.Fields);
  }
  return 0;
}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"

namespace px800::data {

// One CRC-32 over everything that decides what a chip receives: the chip, the flash bytes of
// the range sent, the data area, the settings as collected, the option-byte image and the
// serial-number rule. Not the next serial number, the job's name or the check values derived
// from the bytes, so the same job gives the same value whoever saved it and under what name.
// rule: the serial-number rule's canonical bytes, when the job has one.
std::uint32_t JobFingerprint(const TargetInfo& target, const JobSettings& settings,
                             const Images& images, std::string_view rule = {});

// Eight upper-case hex digits, as operators compare them.
std::string FingerprintText(std::uint32_t fingerprint);
// Eight hex digits, either case, an optional 0x before them; nothing for anything else.
std::optional<std::uint32_t> ParseFingerprint(std::string_view text);

}  // namespace px800::data

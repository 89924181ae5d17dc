/*
 * Turns a px800-sim --fault value into a unit number and a spec, and applies a spec to a simulated
 * unit by setting its fault switches or changing its chip. ParseFaultOption validates a spec by
 * applying it to a throwaway unit, so the two functions accept exactly the same specs. The unit is
 * later given the same text again through ApplyFault. Numbers are decimal or 0x-hex, and each kind
 * of fault has its own range.
 */
#include "sim/FaultOption.hpp"

#include <charconv>

namespace px800::sim {
namespace {

// from_chars does not accept a "0x" prefix, so it is stripped here and base 16 is used instead.
// The size > 2 test leaves a bare "0x" to the decimal parse, which stops at the 'x' and fails the
// end check.
bool Number(std::string_view text, unsigned long& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Trailing characters or a value too large for unsigned long make this false, as does a sign,
  // which from_chars rejects for unsigned types.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseFaultOption(std::string_view text, FaultOption& out, std::string& error) {
  const std::size_t colon = text.find(':');
  unsigned long unit = 0;
  // Rejects a value without a colon, a non-numeric unit, and unit 0, since units count from 1.
  if (colon == std::string_view::npos || !Number(text.substr(0, colon), unit) || unit == 0) {
    error = "a fault is UNIT:SPEC with UNIT from 1: \"" + std::string(text) + "\"";
    return false;
  }
  // Unit and Spec are written before the spec is checked, so out is filled even when false is
  // returned for a bad spec.
  out.Unit = static_cast<int>(unit);
  out.Spec = std::string(text.substr(colon + 1));
  // A unit built from an empty Config serves only as a target for the check; the faults applied to
  // it are thrown away.
  ProgrammerUnit probe({});
  return ApplyFault(out.Spec, probe, error);
}

bool ApplyFault(std::string_view spec, ProgrammerUnit& unit, std::string& error) {
  ProgrammerUnit::Faults& f = unit.InjectedFaults();
  const std::size_t colon = spec.find(':');
  const std::string_view kind = spec.substr(0, colon);
  // Everything after the first colon; a missing colon and a trailing colon both give an empty
  // argument.
  const std::string_view arg = colon == std::string_view::npos ? "" : spec.substr(colon + 1);
  unsigned long n = 0;
  // Flag kinds accept only an empty argument, so "silent:1" falls through to the unknown-fault
  // error.
  if (kind == "badcheck" && arg.empty()) {
    f.BadCheckOnEveryReply = true;
  } else if (kind == "silent" && arg.empty()) {
    f.Silent = true;
  } else if (kind == "dirty" && arg.empty()) {
    // Writing a zero byte at flash offset 0x100 is enough to make the blank check, which requires
    // 0xFF throughout, report not blank.
    unit.TargetChip().Flash[0x100] = 0x00;
  } else if (kind == "protected" && arg.empty()) {
    unit.TargetChip().Protected = true;
  } else if (kind == "garbage" && Number(arg, n)) {
    f.GarbageBetween = n;
  } else if (kind == "pieces" && Number(arg, n) && n > 0) {
    f.PieceSize = n;
  } else if (kind == "hangup" && Number(arg, n) && n <= 1'000'000) {
    f.HangUpAfter = static_cast<int>(n);
  } else if (kind == "mute" && Number(arg, n) && n <= 1'000'000) {
    f.MuteAfter = static_cast<int>(n);
  } else if (kind == "status" || kind == "delay") {
    // CODE[/PARAMETER]=VALUE
    const std::size_t equals = arg.find('=');
    const std::string_view command = arg.substr(0, equals);
    const std::size_t slash = command.find('/');
    unsigned long code = 0;
    unsigned long parameter = 0;
    unsigned long value = 0;
    // A status answer is one byte; a delay of at most 600,000 ms becomes at most 600,000,000 µs.
    const unsigned long valueLimit = kind == "status" ? 0xFF : 600'000;
    // For "0x93/0x0005=0x15": command is "0x93/0x0005", code 0x93, parameter 5, value 0x15.
    // Without a slash, the whole command is the code and the rule matches any parameter.
    const bool ok = equals != std::string_view::npos && Number(command.substr(0, slash), code) &&
                    code <= 0xFF && Number(arg.substr(equals + 1), value) && value <= valueLimit &&
                    (slash == std::string_view::npos ||
                     (Number(command.substr(slash + 1), parameter) && parameter <= 0xFFFF));
    if (!ok) {
      error = std::string(kind) +
              (kind == "status" ? ":CODE[/PARAMETER]=ANSWER" : ":CODE[/PARAMETER]=MS") +
              " expected, not \"" + std::string(spec) + "\"";
      return false;
    }
    std::optional<std::uint16_t> onlyParameter;
    if (slash != std::string_view::npos) onlyParameter = static_cast<std::uint16_t>(parameter);
    if (kind == "status") {
      // Rules are appended, and both Answer and DelayFor use the first rule that matches, so an
      // earlier rule for the same code and parameter wins over a later one.
      f.Statuses.push_back(
          {static_cast<std::uint8_t>(code), onlyParameter, static_cast<std::uint8_t>(value)});
    } else {
      // Stored in microseconds, the clock used by ProgrammerUnit.
      f.Delays.push_back({static_cast<std::uint8_t>(code), onlyParameter, value * 1000ull});
    }
  } else {
    error = "unknown fault \"" + std::string(spec) + "\"";
    return false;
  }
  return true;
}

}  // namespace px800::sim

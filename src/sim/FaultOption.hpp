#pragma once

#include <string>
#include <string_view>

#include "sim/ProgrammerUnit.hpp"

namespace px800::sim {

// The --fault option of px800-sim: UNIT:SPEC, where SPEC is one of
//   status:CODE[/PARAMETER]=ANSWER  answer a command (0x93 with a sub-operation) with a status
//   delay:CODE[/PARAMETER]=MS       answer that command MS milliseconds late
//   badcheck                        a wrong check value on every reply
//   silent                          answer nothing
//   garbage:N                       N bytes of noise before every reply
//   pieces:N                        replies in pieces of N bytes
//   hangup:K                        go away after answering K frames
//   mute:K                          answer nothing after answering K frames, staying on the line
//   dirty                           the chip in the socket is not blank
//   protected                       the chip in the socket is read-protected
// Numbers are decimal or 0x-hexadecimal.
inline constexpr std::string_view kFaultHelp =
    "UNIT:SPEC with SPEC one of: status:CODE[/PARAMETER]=ANSWER (answer a command, for 0x93 a "
    "sub-operation, with a status), delay:CODE[/PARAMETER]=MS (answer it MS milliseconds "
    "late), badcheck (a wrong check value on every reply), silent "
    "(answer nothing), garbage:N (N bytes of noise before every reply), pieces:N (replies in "
    "pieces of N bytes), hangup:K (go away after K answers), mute:K (answer nothing after K "
    "answers), dirty (the chip is not blank), "
    "protected (the chip is read-protected). Examples: --fault 2:status:0x93/0x0005=0x15, "
    "--fault 1:delay:0x93/0x0005=3000";

struct FaultOption {
  int Unit = 0;  // from 1
  std::string Spec;
};

// Splits and checks one --fault value; false with a message when it is not one.
bool ParseFaultOption(std::string_view text, FaultOption& out, std::string& error);
// Applies a checked SPEC to a unit.
bool ApplyFault(std::string_view spec, ProgrammerUnit& unit, std::string& error);

}  // namespace px800::sim

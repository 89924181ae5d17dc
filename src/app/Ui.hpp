#pragma once

#include <cstdint>
#include <string_view>

#include "data/ObjectFiles.hpp"
#include "link/Operations.hpp"
#include "optionbytes/Editor.hpp"

namespace px800::app {

// The modal questions and boxes of the window. The GUI shows real dialogs, the CLI answers
// from its options, a test from a script.
class Ui : public link::DifferenceQuestion, public optionbytes::LevelQuestion {
 public:
  // An information box with one OK button.
  virtual void Information(std::string_view text) = 0;
  // An error box: a file that cannot be read or written, with the reason.
  virtual void Error(std::string_view text) = 0;
  // "Line %d Data Error : %d." with OK (go on) and Abort (stop).
  virtual data::BadLineAnswer BadObjectLine(std::string_view text) = 0;
  // The offset dialog for a binary file: an offset from the start of flash, given the one it
  // shows. Whichever way it is closed, the load goes on with what it returns.
  virtual std::uint32_t BinaryOffset(std::uint32_t shown) = 0;
  // A verify difference, "Chip n: Buffer Address ... = ..., Chip = ...", with Yes (go on,
  // true) and Abort (false): GoOnAfterDifference.
  // The L2 level's warning with OK (true) and Cancel: ConfirmIrreversibleLevel.
  // The option-byte editor of the chip's family, shown modally; returns when it is closed.
  virtual void EditOptionBytes(optionbytes::OptionByteEditor& editor) = 0;
};

}  // namespace px800::app

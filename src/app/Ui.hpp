#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/ObjectFiles.hpp"
#include "link/Operations.hpp"
#include "optionbytes/Editor.hpp"

namespace px800::app {

class OffsetDialog;
class ReadAddressDialog;
class FixedDataDialog;

// The modal questions and boxes of the window. The GUI shows real dialogs, the CLI answers
// from its options, a test from a script. The dialogs are models the front end binds to; it
// calls their handlers as the operator works them and returns when they close.
class Ui : public link::DifferenceQuestion, public optionbytes::LevelQuestion {
 public:
  // An information box with one OK button.
  virtual void Information(std::string_view text) = 0;
  // An error box: a file that cannot be read or written, with the reason.
  virtual void Error(std::string_view text) = 0;
  // "Line %d Data Error : %d." with OK (go on) and Abort (stop).
  virtual data::BadLineAnswer BadObjectLine(std::string_view text) = 0;
  // The offset dialog of a binary file. Whichever way it is closed, its text is taken.
  virtual void ShowOffsetDialog(OffsetDialog& dialog) = 0;
  // The read-address dialog; its OK calls BitBtnOKClick. The read starts however it closes.
  virtual void ShowReadAddressDialog(ReadAddressDialog& dialog) = 0;
  // The fixed serial data dialog; its OK calls BitBtnOKClick, which may keep it open.
  virtual void ShowFixedDataDialog(FixedDataDialog& dialog) = 0;
  // A file to open, chosen with a title and a filter ("All Log Files(*.Log,*.Txt)|*.log;*.Txt");
  // nothing when cancelled.
  virtual std::optional<std::string> OpenFileName(std::string_view title,
                                                  std::string_view filter) = 0;
  // A verify difference, "Chip n: Buffer Address ... = ..., Chip = ...", with Yes (go on,
  // true) and Abort (false): GoOnAfterDifference.
  // The L2 level's warning with OK (true) and Cancel: ConfirmIrreversibleLevel.
  // The option-byte editor of the chip's family, shown modally; returns when it is closed.
  virtual void EditOptionBytes(optionbytes::OptionByteEditor& editor) = 0;
};

}  // namespace px800::app

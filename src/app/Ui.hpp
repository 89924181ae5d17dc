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
class LogConfigDialog;
class SerialRuleEditor;

// A file dialog of a command: its title (empty: the toolkit's own), its filter in the form
// "Text|pattern;pattern|Text|pattern", the filter first shown (from 1) and the extension a
// name without one gets.
struct FileDialogSpec {
  std::string_view Title;
  std::string_view Filter;
  int InitialFilter = 1;
  std::string_view DefaultExtension;
};

// What a save dialog gave: the path, and the filter chosen (from 1).
struct SaveChoice {
  std::string Path;
  int Filter = 1;
};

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
  // The log configuration dialog; its OK calls OKClick, which may keep it open. The caller
  // writes the configuration however it closes.
  virtual void ShowLogConfigDialog(LogConfigDialog& dialog) = 0;
  // A file to open; nothing when cancelled.
  virtual std::optional<std::string> OpenFileName(const FileDialogSpec& dialog) = 0;
  // A file to write, and the filter chosen; nothing when cancelled.
  virtual std::optional<SaveChoice> SaveFileName(const FileDialogSpec& dialog) = 0;
  // A verify difference, "Chip n: Buffer Address ... = ..., Chip = ...", with Yes (go on,
  // true) and Abort (false): GoOnAfterDifference.
  // The L2 level's warning with OK (true) and Cancel: ConfirmIrreversibleLevel.
  // The option-byte editor of the chip's family, shown modally; returns when it is closed.
  virtual void EditOptionBytes(optionbytes::OptionByteEditor& editor) = 0;
  // The serial-number rule's editor, shown modally; its Save calls SaveClick, which may keep it
  // open. Returns when it is closed.
  virtual void EditSerialRule(SerialRuleEditor& editor) = 0;
  // A question with Yes (true) and No.
  virtual bool Confirm(std::string_view text) = 0;
};

}  // namespace px800::app

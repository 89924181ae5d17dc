/*
 * Keeps the log dialog's controls consistent, loads and saves its settings in a configuration file
 * in the application folder, and writes the run's log when asked. LogFiles owns the dialog and a
 * PaneSpool. ReadLogConfig fills the dialog from the file, and FormClose writes the dialog's
 * Config back. WriteLogFile reads the dialog's controls directly to choose System or Customer
 * output. The text written always comes from the spool, so lines that scrolled out of the pane are
 * included.
 */
#include "app/LogFiles.hpp"

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/FileIo.hpp"

namespace px800::app {
namespace {

// Resolved against appDir_, which stays "." until SetAppDir is called.
constexpr const char* kConfigName = "GenLogX.cfg";
// Subfolder of the application folder for System logs; it is created on demand before each System
// write.
constexpr const char* kSystemFolder = "LTRxLogS";
constexpr std::size_t kFewestLines = 7;  // a pane of six lines or fewer leaves no System log

}  // namespace

// The three Customer controls are always enabled or disabled together: the file mode group, the
// browse button and the file name.
void LogConfigDialog::EnableCustomer(bool on) {
  RadioGrpMod.SetEnabled(on);
  SpeedButtonOP.SetEnabled(on);
  EditLogName.SetEnabled(on);
}

void LogConfigDialog::CheckBoxLogClick() {
  const bool on = CheckBoxLog.Checked();
  RadioGrpCreat.SetEnabled(on);
  EnableCustomer(on);
}

void LogConfigDialog::RadioGrpCreatClick() {
  // Item 1 is the Customer choice, the only item that enables the file controls.
  EnableCustomer(RadioGrpCreat.ItemIndex() == 1);
  RadioGrpMod.SetItemIndex(0);
}

void LogConfigDialog::SpeedButtonOPClick() {
  // A cancelled dialog yields an empty optional, and the name is left as it was.
  if (const auto file = ui_.OpenFileName({kCaption, kOpenFilter, 1, "*.log"})) {
    EditLogName.SetText(*file);
  }
}

bool LogConfigDialog::OKClick() {
  // Only Customer mode needs a name; System mode builds its own, so an empty edit passes there.
  if (RadioGrpCreat.ItemIndex() == 1 && EditLogName.Text().empty()) {
    ui_.Information(texts::kEnterLogName);
    return false;
  }
  return true;
}

// The initializer order must follow data::LogConfig's members: enabled, creation mode, Customer
// file mode, file name, record, push.
data::LogConfig LogConfigDialog::Config() const {
  return {CheckBoxLog.Checked(), RadioGrpCreat.ItemIndex(), RadioGrpMod.ItemIndex(),
          EditLogName.Text(),    CheckBoxRecord.Checked(),  CheckBoxPush.Checked()};
}

void LogConfigDialog::SetConfig(const data::LogConfig& config) {
  CheckBoxLog.SetChecked(config.Enabled);
  RadioGrpCreat.SetItemIndex(config.Mode);
  RadioGrpMod.SetItemIndex(config.CustomerMode);
  EditLogName.SetText(config.FileName);
  CheckBoxRecord.SetChecked(config.Record);
  CheckBoxPush.SetChecked(config.Push);
  // The controls' enabled states as their clicks would leave them.
  RadioGrpCreat.SetEnabled(config.Enabled);
  EnableCustomer(config.Enabled && config.Mode == 1);
}

void LogFiles::ReadLogConfig() {
  const std::filesystem::path path = appDir_ / kConfigName;
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked (ec set), silently keeps the dialog's
  // current values.
  if (!std::filesystem::exists(path, ec)) return;
  data::FileContents contents;
  std::string error;
  if (!data::ReadWholeFile(path.string(), contents, error)) {
    view_.log.LogLine(fmt::format(texts::kLogConfigUnreadable, error));
    return;
  }
  // The config starts as the dialog's current values and is applied back only when ParseLogConfig
  // returns true, so a failed parse leaves the dialog untouched.
  data::LogConfig config = dialog_.Config();
  if (data::ParseLogConfig(contents.Text(), config)) dialog_.SetConfig(config);
}

bool LogFiles::FormClose() {
  std::string error;
  // The whole configuration is rewritten at each close; on failure the error is shown and false
  // tells the caller the close did not complete.
  if (!data::WriteFileAtomically((appDir_ / kConfigName).string(),
                                 data::FormatLogConfig(dialog_.Config()), error)) {
    ui_.Error(error);
    return false;
  }
  return true;
}

std::string LogFiles::PaneText() const {
  return spool_.Text();
}

void LogFiles::WriteLogFile() {
  // Nothing is written while logging is off; creation item 0 is System mode, and any other item is
  // Customer mode.
  if (!dialog_.CheckBoxLog.Checked()) return;
  if (dialog_.RadioGrpCreat.ItemIndex() == 0) {
    WriteSystemLog();
  } else {
    WriteCustomerLog();
  }
}

void LogFiles::WriteSystemLog() {
  const std::filesystem::path folder = appDir_ / kSystemFolder;
  std::error_code ec;
  // Errors go into ec and are not checked here: an existing folder is expected, and a folder that
  // could not be made surfaces as the write error below.
  std::filesystem::create_directory(folder, ec);
  // Size plus DroppedCount counts every line the pane has held, including lines trimmed from its
  // front; with kFewestLines at 7, a run of six lines writes no file.
  if (view_.memo.Size() + view_.memo.DroppedCount() < kFewestLines) return;
  const view::LocalTime now = clock_.Now();
  // Fields are zero-padded so names sort by time; two writes in the same second target the same
  // name.
  const std::string name = fmt::format("VNxLTRx_{:04}_{:02}_{:02}_{:02}_{:02}_{:02}.log", now.Year,
                                       now.Month, now.Day, now.Hour, now.Minute, now.Second);
  std::string error;
  if (!data::WriteFileAtomically((folder / name).string(), PaneText(), error)) {
    // The box as the window words it, then which file and why.
    ui_.Error(fmt::format("{}\n{}", texts::kWriteLogError, error));
  }
}

void LogFiles::WriteCustomerLog() {
  const std::string name = dialog_.EditLogName.Text();
  // An empty name writes nothing and shows nothing.
  if (name.empty()) return;
  // Item 2 appends and passes the header text along; items 0 and 1 both take the atomic write
  // below, so each replaces any existing file.
  if (dialog_.RadioGrpMod.ItemIndex() == 2) {
    // A failed append is told: the run's log is not lost without a word.
    std::string error;
    if (!data::AppendToFile(name, texts::kLogFileHeader, PaneText(), error)) ui_.Error(error);
    return;
  }
  std::string error;
  if (!data::WriteFileAtomically(name, PaneText(), error)) ui_.Error(error);
}

}  // namespace px800::app

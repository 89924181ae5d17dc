#pragma once

#include <filesystem>
#include <string_view>

#include "app/PaneSpool.hpp"
#include "app/Ui.hpp"
#include "data/LogConfig.hpp"
#include "view/Clock.hpp"
#include "view/Control.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The log configuration dialog (TLogCfgForm, "Config Log File."): whether and how the run's
// log is written, and whether the production record is kept. Its controls hold the
// configuration for the whole run.
class LogConfigDialog {
 public:
  explicit LogConfigDialog(Ui& ui) : ui_(ui) {}

  view::Control CheckBoxLog{{.Text = "生成Logog文件", .Checked = true}};
  view::Control RadioGrpCreat{{.Text = "Log文件生成方式",
                               .ItemIndex = 0,
                               .Items = {"系统自动生成Logo文件", "客户指定Log文件"}}};
  view::Control RadioGrpMod{{.Text = "客户Log文件配置",
                             .Enabled = false,
                             .ItemIndex = 0,
                             .Items = {"生成新的文件", "覆盖原文件", "追加到原文件尾部"}}};
  view::Control EditLogName{
      {.Text = "VizEDUv2021.uva", .Enabled = false, .Label = "指定Log文件名：       "}};
  view::Control SpeedButtonOP{{.Text = "浏览", .Enabled = false}};
  // Ours: the production record, one line per chip in records/ of the application folder.
  view::Control CheckBoxRecord{{.Text = "Production record", .Checked = true}};
  // Ours: the record's lines sent to the line's central store while the window runs.
  view::Control CheckBoxPush{{.Text = "Push the record to the central store", .Checked = false}};
  static constexpr std::string_view kCaption = "Config Log File.";
  static constexpr std::string_view kOpenFilter = "All Log Files(*.Log,*.Txt)|*.log;*.Txt";

  void CheckBoxLogClick();
  // Customer mode enables the file's controls; either way the file mode goes back to item 0.
  void RadioGrpCreatClick();
  void SpeedButtonOPClick();
  // OK: Customer mode needs a file name ("请输入有效的Log文件名称！" and the dialog stays open:
  // false).
  bool OKClick();

  data::LogConfig Config() const;
  void SetConfig(const data::LogConfig& config);

 private:
  void EnableCustomer(bool on);

  Ui& ui_;
};

// The log configuration file and the log files: the configuration is read at start-up and
// written whenever its dialog closes; the run's lines are written when the program closes, the
// pane's and those that left it.
class LogFiles {
 public:
  LogFiles(view::Presentation& view, const view::Clock& clock, Ui& ui)
      : view_(view), clock_(clock), ui_(ui), dialog_(ui), spool_(view.memo) {}

  void SetAppDir(std::filesystem::path appDir) { appDir_ = std::move(appDir); }
  // "GenLogX.cfg" in the application folder into the dialog. A file that exists but cannot
  // be read leaves the defaults, and a log line says so.
  void ReadLogConfig();
  // The dialog's FormClose, every way it closes: the configuration written (atomically).
  bool FormClose();
  // The pane's lines, as the configuration says: a new System file in LTRxLogS, or the
  // Customer file created, replaced or appended to.
  void WriteLogFile();

  LogConfigDialog& Dialog() { return dialog_; }

 private:
  void WriteSystemLog();
  void WriteCustomerLog();
  std::string PaneText() const;

  view::Presentation& view_;
  const view::Clock& clock_;
  Ui& ui_;
  LogConfigDialog dialog_;
  PaneSpool spool_;
  std::filesystem::path appDir_ = ".";
};

}  // namespace px800::app

/*
 * Runs the station's modes over the host and window. The constructor installs the default Ask and
 * Tell dialogs, the beep on a failed result and the forwarding of scans. Start reads the settings
 * and may lock the window at once; ToggleMode moves between modes behind the password; CheckPorts
 * reports on the serial ports; MayOpen gates dropped files. operatorMode_ is the one mode flag,
 * and SetOperatorMode keeps the controls' lock and the action's check in line with it. Ask and
 * Tell are public members, so tests can replace them after construction.
 */
#include "gui/StationControl.hpp"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>

#include <algorithm>

#include "app/OperatorMode.hpp"
#include "gui/Text.hpp"
#include "serial/PortDoctor.hpp"
#include "view/texts.hpp"

namespace px800::gui {

StationControl::StationControl(Parts parts) : p_(parts) {
  // A cancelled dialog gives nothing; OK on an empty field gives an empty string.
  Ask = [this](const QString& label, bool password) -> std::optional<QString> {
    bool ok = false;
    const QString text =
        QInputDialog::getText(&p_.Window, p_.Window.windowTitle(), label,
                              password ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  Tell = [this](const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::Information, p_.Window.windowTitle(), text, QMessageBox::Ok,
                    &p_.Window);
    box.setDetailedText(details);
    box.exec();
  };
  // This replaces any handler set before; until Start reads the settings, BeepOnNg has its default
  // value.
  p_.Host.Results().Failed = [this](int) {
    if (settings_.BeepOnNg) QApplication::beep();
  };
  // Checked while the window is unlocked, as it is without a station setting.
  p_.EngineerMode->setCheckable(true);
  p_.EngineerMode->setChecked(true);
  p_.Bar->Scanned = [this](const std::string& text) { p_.Host.ScanClick(text); };
}

void StationControl::Start(const std::filesystem::path& appDir) {
  appDir_ = appDir;
  std::string error;
  settings_ = app::ReadStation(appDir, error);
  // An error is logged, and the settings returned are used as they are.
  if (!error.empty()) p_.Host.View().log.LogLine(error);
  if (!settings_.OperatorMode) return;
  SetOperatorMode(true);
  // A run from the command line is unattended: it asks nobody (an "OP:" scan names one later).
  if (!p_.Host.Unattended().CommandLineMode) AskOperator();
  p_.Bar->ScanField()->setFocus();
}

void StationControl::AskOperator() {
  const auto id = Ask(QShown(view::texts::kAskOperator), false);
  // Cancel or a blank answer leaves the operator unset.
  if (!id || id->trimmed().isEmpty()) return;
  p_.Host.SetOperator(S(id->trimmed()));
}

void StationControl::SetOperatorMode(bool on) {
  operatorMode_ = on;
  // The controls lock; their widgets follow.
  app::LockForOperator(p_.Host.View().controls, on);
  p_.EngineerMode->setChecked(!on);
}

void StationControl::ToggleMode() {
  view::Logger& log = p_.Host.View().log;
  // Only SetOperatorMode changes the check, so a refused or cancelled switch leaves it matching
  // the current mode.
  p_.EngineerMode->setChecked(!operatorMode_);  // as it was, until the mode changes
  // Without a password nobody could unlock the window again.
  if (settings_.PasswordHash.empty()) {
    log.LogLine(std::string(view::texts::kNoPassword));
    Tell(QShown(view::texts::kNoPassword), QString());
    return;
  }
  // Locking needs no password; only unlocking asks for one.
  if (!operatorMode_) {
    SetOperatorMode(true);
    log.LogLine(std::string(view::texts::kOperatorMode));
    p_.Bar->ScanField()->setFocus();
    return;
  }
  const auto password = Ask(QShown(view::texts::kAskPassword), true);
  // Cancelled: the window stays locked and nothing is logged.
  if (!password) return;
  if (!app::CheckPassword(settings_.PasswordHash, S(*password))) {
    log.LogLine(std::string(view::texts::kWrongPassword));
    Tell(QShown(view::texts::kWrongPassword), QString());
    return;
  }
  SetOperatorMode(false);
  log.LogLine(std::string(view::texts::kEngineerMode));
}

void StationControl::CheckPorts() {
  const serial::DoctorReport report = serial::Examine(serial::DoctorRoots{}, appDir_);
  const std::string details = serial::DoctorText(report);
  // In the pane too, where it can be copied into a report.
  std::string_view rest = details;
  // Each line of the report goes to the memo: find gives npos on the last line and min turns that
  // into its end. For "a\nb", "a" is appended, then "b"; a trailing newline adds no empty line.
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    p_.Host.View().memo.Append(std::string(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  Tell(QShown(report.Usable() ? view::texts::kPortsUsable : view::texts::kPortsNotUsable),
       Q(details));
}

bool StationControl::MayOpen(const std::string& path) const {
  // In engineer mode every path may be opened.
  return !operatorMode_ || app::OperatorMayOpen(path);
}

}  // namespace px800::gui

/*
 * Answers the core's requests to the user with Qt: message boxes whose buttons map onto the core's
 * answers, modal forms run over the core's dialog and editor objects, and file dialogs for opening
 * and saving. Every box and form takes its parent from Parent(), so it stands over whatever modal
 * window is open. The file dialogs translate the core's filter text with QtFilter and keep the
 * last folder of each filter in QSettings.
 */
#include "gui/QtUi.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include "gui/JobForms.hpp"
#include "gui/OptionByteForm.hpp"
#include "gui/SerialRuleForm.hpp"
#include "gui/SmallForms.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

// Every box carries the application's display name as its title.
QString Caption() {
  return QApplication::applicationDisplayName();
}

// The folder a dialog of this filter last showed, remembered between runs.
QString FolderKey(const app::FileDialogSpec& dialog) {
  // The key hashes the filter text, so dialogs with the same filter share one remembered folder.
  return QStringLiteral("folders/") + QString::number(qHash(Q(dialog.Filter)));
}

}  // namespace

QString QtFilter(std::string_view filter) {
  // The core's filter alternates text and patterns, separated by '|', and a trailing text without
  // patterns is dropped; "Hex (*.hex)|*.hex;*.ihx" becomes "Hex (*.hex *.ihx)".
  const QStringList parts = Q(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    // Qt reads the patterns from the text's last parentheses: the text's own list of them
    // (with commas) gives way to the patterns themselves.
    QString text = parts[i].trimmed();
    if (text.endsWith(')') && text.contains('(')) text.truncate(text.lastIndexOf('('));
    filters << QStringLiteral("%1 (%2)").arg(text.trimmed(), patterns.join(' '));
  }
  return filters.join(QStringLiteral(";;"));
}

void QtUi::Information(std::string_view text) {
  QMessageBox::information(Parent(), Caption(), QShown(text));
}

void QtUi::Error(std::string_view text) {
  QMessageBox::critical(Parent(), Caption(), QShown(text));
}

data::BadLineAnswer QtUi::BadObjectLine(std::string_view text) {
  const auto answer = QMessageBox::warning(Parent(), Caption(), QShown(text),
                                           QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok);
  // Only Abort stops; any other answer goes on.
  return answer == QMessageBox::Abort ? data::BadLineAnswer::Stop : data::BadLineAnswer::GoOn;
}

void QtUi::ShowOffsetDialog(app::OffsetDialog& dialog) {
  // exec runs the form modally over the given dialog object and returns once the form closes.
  OffsetForm(dialog, Parent()).exec();
}

void QtUi::ShowReadAddressDialog(app::ReadAddressDialog& dialog) {
  ReadAddressForm(dialog, Parent()).exec();
}

void QtUi::ShowFixedDataDialog(app::FixedDataDialog& dialog) {
  FixedDataForm(dialog, Parent()).exec();
}

void QtUi::ShowLogConfigDialog(app::LogConfigDialog& dialog) {
  LogConfigForm(dialog, Parent()).exec();
}

std::optional<std::string> QtUi::OpenFileName(const app::FileDialogSpec& dialog) {
  QSettings settings;
  const QStringList filters = QtFilter(dialog.Filter).split(QStringLiteral(";;"));
  // InitialFilter counts from 1; an index outside the list gives an empty string, which leaves the
  // choice to the file dialog.
  QString selected = filters.value(dialog.InitialFilter - 1);
  const QString path = QFileDialog::getOpenFileName(Parent(), QShown(dialog.Title),
                                                    settings.value(FolderKey(dialog)).toString(),
                                                    QtFilter(dialog.Filter), &selected);
  // Cancel gives an empty path: nothing is returned and the remembered folder stays as it was.
  if (path.isEmpty()) return std::nullopt;
  settings.setValue(FolderKey(dialog), QFileInfo(path).absolutePath());
  return S(path);
}

std::optional<app::SaveChoice> QtUi::SaveFileName(const app::FileDialogSpec& dialog) {
  QSettings settings;
  const QStringList filters = QtFilter(dialog.Filter).split(QStringLiteral(";;"));
  QString selected = filters.value(dialog.InitialFilter - 1);
  QString path = QFileDialog::getSaveFileName(Parent(), QShown(dialog.Title),
                                              settings.value(FolderKey(dialog)).toString(),
                                              QtFilter(dialog.Filter), &selected);
  if (path.isEmpty()) return std::nullopt;
  settings.setValue(FolderKey(dialog), QFileInfo(path).absolutePath());
  // This turns the choice back into a 1-based index; a filter not found in the list gives 0, which
  // the return turns into 1.
  const int filter = static_cast<int>(filters.indexOf(selected)) + 1;
  // A name without an extension gets the default one.
  const QString extension = Q(dialog.DefaultExtension).remove('*');
  if (QFileInfo(path).suffix().isEmpty() && !extension.isEmpty()) path += extension;
  return app::SaveChoice{S(path), filter > 0 ? filter : 1};
}

bool QtUi::GoOnAfterDifference(std::string_view text) {
  // Abort is the default button, so only Yes goes on.
  return QMessageBox::question(Parent(), Caption(), QShown(text),
                               QMessageBox::Yes | QMessageBox::Abort,
                               QMessageBox::Abort) == QMessageBox::Yes;
}

bool QtUi::ConfirmIrreversibleLevel(std::string_view text) {
  // Cancel is the default button, so only an explicit Ok confirms the level.
  return QMessageBox::warning(Parent(), Caption(), QShown(text),
                              QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Ok;
}

bool QtUi::Confirm(std::string_view text) {
  return QMessageBox::question(Parent(), Caption(), QShown(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void QtUi::EditOptionBytes(optionbytes::OptionByteEditor& editor) {
  OptionByteForm(editor, Parent()).exec();
}

void QtUi::EditSerialRule(app::SerialRuleEditor& editor) {
  SerialRuleForm(editor, Parent()).exec();
}

QWidget* QtUi::Parent() const {
  // A box asked for while a dialog is open (the L2 warning of the option-byte editor, the log
  // dialog's browse) stands over that dialog.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // With no modal window open, boxes stand over parent_.
  return parent_;
}

}  // namespace px800::gui

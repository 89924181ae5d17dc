#include "gui/QtUi.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include "app/SmallDialogs.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

QString Caption() {
  return QApplication::applicationDisplayName();
}

// The folder a dialog of this filter last showed, remembered between runs.
QString FolderKey(const app::FileDialogSpec& dialog) {
  return QStringLiteral("folders/") + QString::number(qHash(Q(dialog.Filter)));
}

}  // namespace

QString QtFilter(std::string_view filter) {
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
  QMessageBox::information(parent_, Caption(), Q(text));
}

void QtUi::Error(std::string_view text) {
  QMessageBox::critical(parent_, Caption(), Q(text));
}

data::BadLineAnswer QtUi::BadObjectLine(std::string_view text) {
  const auto answer = QMessageBox::warning(parent_, Caption(), Q(text),
                                           QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok);
  return answer == QMessageBox::Abort ? data::BadLineAnswer::Stop : data::BadLineAnswer::GoOn;
}

void QtUi::ShowOffsetDialog(app::OffsetDialog& dialog) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent_, Q(app::OffsetDialog::kCaption), Q(dialog.EditOfsAddr.Label()),
                            QLineEdit::Normal, Q(dialog.EditOfsAddr.Text()), &ok);
  // Whichever way it closes, the text it shows is taken.
  if (ok) dialog.EditOfsAddr.SetText(S(text));
}

void QtUi::ShowReadAddressDialog(app::ReadAddressDialog& dialog) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent_, Q(app::ReadAddressDialog::kCaption),
                            Q(dialog.EditAddr.Label()), QLineEdit::Normal,
                            Q(dialog.EditAddr.Text()).trimmed(), &ok);
  if (!ok) return;
  dialog.EditAddr.SetText(S(text));
  dialog.BitBtnOKClick();
}

void QtUi::ShowFixedDataDialog(app::FixedDataDialog&) {
  QMessageBox::information(parent_, Caption(),
                           QStringLiteral("The fixed serial data dialog is not available yet."));
}

std::optional<std::string> QtUi::OpenFileName(const app::FileDialogSpec& dialog) {
  QSettings settings;
  const QStringList filters = QtFilter(dialog.Filter).split(QStringLiteral(";;"));
  QString selected = filters.value(dialog.InitialFilter - 1);
  const QString path = QFileDialog::getOpenFileName(
      parent_, Q(dialog.Title), settings.value(FolderKey(dialog)).toString(),
      QtFilter(dialog.Filter), &selected);
  if (path.isEmpty()) return std::nullopt;
  settings.setValue(FolderKey(dialog), QFileInfo(path).absolutePath());
  return S(path);
}

std::optional<app::SaveChoice> QtUi::SaveFileName(const app::FileDialogSpec& dialog) {
  QSettings settings;
  const QStringList filters = QtFilter(dialog.Filter).split(QStringLiteral(";;"));
  QString selected = filters.value(dialog.InitialFilter - 1);
  QString path = QFileDialog::getSaveFileName(parent_, Q(dialog.Title),
                                              settings.value(FolderKey(dialog)).toString(),
                                              QtFilter(dialog.Filter), &selected);
  if (path.isEmpty()) return std::nullopt;
  settings.setValue(FolderKey(dialog), QFileInfo(path).absolutePath());
  const int filter = static_cast<int>(filters.indexOf(selected)) + 1;
  // A name without an extension gets the default one.
  const QString extension = Q(dialog.DefaultExtension).remove('*');
  if (QFileInfo(path).suffix().isEmpty() && !extension.isEmpty()) path += extension;
  return app::SaveChoice{S(path), filter > 0 ? filter : 1};
}

bool QtUi::GoOnAfterDifference(std::string_view text) {
  return QMessageBox::question(parent_, Caption(), Q(text), QMessageBox::Yes | QMessageBox::Abort,
                               QMessageBox::Abort) == QMessageBox::Yes;
}

bool QtUi::ConfirmIrreversibleLevel(std::string_view text) {
  return QMessageBox::warning(parent_, Caption(), Q(text), QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtUi::EditOptionBytes(optionbytes::OptionByteEditor&) {
  QMessageBox::information(parent_, Caption(),
                           QStringLiteral("The option-byte editor is not available yet."));
}

}  // namespace px800::gui

#pragma once

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "gui/Binding.hpp"

namespace px800::gui {

// An edit beside its caption's label, in a new last row of a grid.
inline QLineEdit* AddEditRow(Bindings& bindings, QGridLayout* grid, view::Control& control,
                             const char* name, int maxLength) {
  auto* caption = new QLabel(grid->parentWidget());
  auto* edit = new QLineEdit(grid->parentWidget());
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(maxLength);
  bindings.Edit(control, edit, caption);
  const int row = grid->count() == 0 ? 0 : grid->rowCount();  // an empty grid counts one row
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

// The dialog's buttons at its foot, right-aligned: OK (the default, running ok) and, when
// cancelName is given, Cancel (rejecting the dialog).
inline QHBoxLayout* OkCancelRow(QDialog* dialog, const char* okName, std::function<void()> ok,
                                const char* cancelName = nullptr) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* okButton = new QPushButton(QStringLiteral("OK"), dialog);
  okButton->setObjectName(QString::fromLatin1(okName));
  okButton->setDefault(true);
  QObject::connect(okButton, &QPushButton::clicked, dialog, std::move(ok));
  row->addWidget(okButton);
  if (cancelName != nullptr) {
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
  }
  return row;
}

}  // namespace px800::gui

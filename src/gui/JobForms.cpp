/*
 * Builds the two job dialogs as Qt forms over app dialog objects. Each widget gets its control's
 * name as its object name and is bound to that control through the form's own Bindings. The
 * helpers RadioGroup and CheckBox create a named widget and bind it, with an optional click
 * handler. The OK buttons run the dialog's OK handler and accept the form only when it returns
 * true; otherwise the focus goes back to the field being checked. The lambdas hold the app dialog
 * by reference, so that dialog must outlive the form.
 */
#include "gui/JobForms.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "gui/FormParts.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

// What is typed shows in upper case, as the data field takes it.
class UpperCase : public QValidator {
 public:
  using QValidator::QValidator;
  // The input is rewritten in place and never rejected, so the validator only changes case; it
  // never limits what can be typed.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

QGroupBox* RadioGroup(Bindings& bindings, view::Control& control, const char* name, QWidget* parent,
                      Bindings::Handler clicked = {}) {
  auto* group = new QGroupBox(parent);
  // The object name is the control's name, so the widget can be found with findChild.
  group->setObjectName(QString::fromLatin1(name));
  bindings.Radio(control, group, std::move(clicked));
  return group;
}

QCheckBox* CheckBox(Bindings& bindings, view::Control& control, const char* name, QWidget* parent,
                    Bindings::Handler clicked = {}) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  bindings.Check(control, box, std::move(clicked));
  return box;
}

}  // namespace

FixedDataForm::FixedDataForm(app::FixedDataDialog& dialog, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TConfigSNForm"));
  setWindowTitle(Q(app::FixedDataDialog::kCaption));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  AddEditRow(bindings_, grid, dialog.AddrEditSN, "AddrEditSN", 10);
  auto* choices = new QHBoxLayout;
  // Only RadioGrpSN reports its clicks to the dialog; RadioGroupFM is bound without a handler.
  choices->addWidget(RadioGroup(bindings_, dialog.RadioGrpSN, "RadioGrpSN", this,
                                [&dialog] { dialog.RadioGrpSNClick(); }));
  choices->addWidget(RadioGroup(bindings_, dialog.RadioGroupFM, "RadioGroupFM", this));
  layout->addLayout(choices);
  auto* dataGrid = new QGridLayout;
  layout->addLayout(dataGrid);
  data_ = AddEditRow(bindings_, dataGrid, dialog.EditDataSN, "EditDataSN", 255);
  // The validator is parented to the edit, so it is deleted along with it.
  data_->setValidator(new UpperCase(data_));
  data_->setMinimumWidth(360);
  layout->addWidget(CheckBox(bindings_, dialog.ChkBoxSNEndin, "ChkBoxSNEndin", this));
  layout->addLayout(OkCancelRow(
      this, "BitBtnOK",
      [this, &dialog] {
        // The form closes only when the dialog accepts the data. On refusal the data field takes
        // the focus, so the operator can correct it.
        if (dialog.BitBtnOKClick()) {
          accept();
        } else {
          data_->setFocus();
        }
      },
      "BitBtnCancel"));
}

LogConfigForm::LogConfigForm(app::LogConfigDialog& dialog, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TLogCfgForm"));
  setWindowTitle(Q(app::LogConfigDialog::kCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CheckBox(bindings_, dialog.CheckBoxLog, "CheckBoxLog", this,
                             [&dialog] { dialog.CheckBoxLogClick(); }));
  auto* modes = new QHBoxLayout;
  modes->addWidget(RadioGroup(bindings_, dialog.RadioGrpCreat, "RadioGrpCreat", this,
                              [&dialog] { dialog.RadioGrpCreatClick(); }));
  modes->addWidget(RadioGroup(bindings_, dialog.RadioGrpMod, "RadioGrpMod", this));
  layout->addLayout(modes);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  name_ = AddEditRow(bindings_, grid, dialog.EditLogName, "EditLogName", 32767);
  name_->setMinimumWidth(320);
  auto* browse = new QPushButton(this);
  browse->setObjectName(QStringLiteral("SpeedButtonOP"));
  bindings_.Button(dialog.SpeedButtonOP, browse, [&dialog] { dialog.SpeedButtonOPClick(); });
  // rowCount() - 1 is the row AddEditRow just added for the log name, so the browse button lands
  // in column 2 beside that field.
  grid->addWidget(browse, grid->rowCount() - 1, 2);
  layout->addWidget(CheckBox(bindings_, dialog.CheckBoxRecord, "CheckBoxRecord", this));
  layout->addWidget(CheckBox(bindings_, dialog.CheckBoxPush, "CheckBoxPush", this));
  // This OK row is given no cancel button name, unlike the constant-data form.
  layout->addLayout(OkCancelRow(this, "OK", [this, &dialog] {
    if (dialog.OKClick()) {
      accept();
    } else {
      name_->setFocus();
    }
  }));
}

}  // namespace px800::gui

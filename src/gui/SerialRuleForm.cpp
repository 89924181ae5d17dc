/*
 * Builds the serial-rule editor dialog over app::SerialRuleEditor. Each widget gets an object name
 * and is bound through bindings_ to one of the editor's controls, so the editor's state drives
 * what is shown and widget events call back into it. The layout runs top to bottom: the rule name
 * and overwrite box, then a middle row split 3:2 between the field table with its move buttons and
 * the chosen field's values, then the preview, then the buttons. Every handler holds the editor by
 * reference, so the editor must stay alive while the dialog can still deliver events.
 */
#include "gui/SerialRuleForm.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/FormParts.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

// Sets the object name and hands the same widget back, so a widget can be made, named and bound in
// one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

SerialRuleForm::SerialRuleForm(app::SerialRuleEditor& editor, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSerialRuleForm"));
  setWindowTitle(QShown(app::SerialRuleEditor::kCaption));
  auto* layout = new QVBoxLayout(this);
  auto* head = new QGridLayout;
  AddEditRow(bindings_, head, editor.EditRuleName, "EditRuleName", 200);
  auto* overwrite = Named(new QCheckBox(this), "ChkBoxOverwrite");
  bindings_.Check(editor.ChkBoxOverwrite, overwrite);
  // rowCount() is the first row not yet used, so the check box goes under the name row and spans
  // both the caption and edit columns.
  head->addWidget(overwrite, head->rowCount(), 0, 1, 2);
  layout->addLayout(head);

  // The fields on the left, the chosen one's values on the right.
  auto* middle = new QHBoxLayout;
  auto* list = new QVBoxLayout;
  auto* fields = Named(new QTableWidget(this), "FieldList");
  fields->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  fields->setMinimumWidth(360);
  // A row picked in the table is passed to SelectField, so the values on the right follow the
  // table's selection.
  bindings_.Table(editor.FieldList, fields, [&editor](int row) { editor.SelectField(row); });
  list->addWidget(fields, 1);
  auto* moves = new QHBoxLayout;
  // Returns the button so a caller can go on setting it up, as the footer does to make Save the
  // default.
  const auto button = [&](QBoxLayout* row, view::Control& control, const char* name,
                          Bindings::Handler clicked) {
    auto* b = Named(new QPushButton(this), name);
    bindings_.Button(control, b, std::move(clicked));
    row->addWidget(b);
    return b;
  };
  button(moves, editor.ButtonAddField, "ButtonAddField", [&editor] { editor.AddFieldClick(); });
  button(moves, editor.ButtonRemoveField, "ButtonRemoveField",
         [&editor] { editor.RemoveFieldClick(); });
  // The sign gives the direction: -1 for Up, 1 for Down.
  button(moves, editor.ButtonFieldUp, "ButtonFieldUp", [&editor] { editor.MoveFieldClick(-1); });
  button(moves, editor.ButtonFieldDown, "ButtonFieldDown", [&editor] { editor.MoveFieldClick(1); });
  list->addLayout(moves);
  // Stretch 3 here against 2 for the form gives the table three fifths of any spare width.
  middle->addLayout(list, 3);

  auto* form = new QGridLayout;
  // Only the input column stretches, so the captions keep their natural width.
  form->setColumnStretch(1, 1);
  AddEditRow(bindings_, form, editor.EditFieldName, "EditFieldName", 200);
  const auto choice = [&](view::Control& control, const char* name,
                          std::function<void(int)> chosen) {
    auto* caption = new QLabel(this);
    auto* combo = Named(new QComboBox(this), name);
    bindings_.Choice(control, combo, std::move(chosen));
    // The caption is watched rather than bound, so its text and visibility are re-read from the
    // control each time it changes; a choice the editor hides takes its caption with it.
    bindings_.Watch(control, [&control, caption] {
      caption->setText(QShown(control.Label()));
      caption->setVisible(control.Visible());
    });
    // The row is taken once, so the caption and combo share it even though adding the caption
    // grows rowCount().
    const int row = form->rowCount();
    form->addWidget(caption, row, 0);
    form->addWidget(combo, row, 1);
  };
  choice(editor.ComboKind, "ComboKind", [&editor](int index) { editor.KindChosen(index); });
  choice(editor.ComboFormat, "ComboFormat", [&editor](int index) { editor.FormatChosen(index); });
  AddEditRow(bindings_, form, editor.EditAddress, "EditAddress", 20);
  AddEditRow(bindings_, form, editor.EditWidth, "EditWidth", 10);
  AddEditRow(bindings_, form, editor.EditStart, "EditStart", 24);
  AddEditRow(bindings_, form, editor.EditStep, "EditStep", 24);
  auto* constForm = Named(new QGroupBox(this), "RadioConst");
  constForm->setLayout(new QHBoxLayout);
  bindings_.Radio(editor.RadioConst, constForm);
  form->addWidget(constForm, form->rowCount(), 0, 1, 2);
  AddEditRow(bindings_, form, editor.EditValue, "EditValue", 16384);
  AddEditRow(bindings_, form, editor.EditListFile, "EditListFile", 1024);
  AddEditRow(bindings_, form, editor.EditColumn, "EditColumn", 6);
  AddEditRow(bindings_, form, editor.EditPad, "EditPad", 6);
  AddEditRow(bindings_, form, editor.EditOver, "EditOver", 1024);
  AddEditRow(bindings_, form, editor.EditOf, "EditOf", 200);
  // Stretch on the row after the last one keeps the rows packed at the top.
  form->setRowStretch(form->rowCount(), 1);
  middle->addLayout(form, 2);
  layout->addLayout(middle, 1);

  // The preview: the next chip's bytes, or the fault in red.
  auto* preview = new QGroupBox(this);
  auto* previewLayout = new QVBoxLayout(preview);
  auto* title = Named(new QLabel(preview), "PreviewTitle");
  auto* text = Named(new QLabel(preview), "PreviewText");
  // A fixed-pitch font keeps the preview's bytes in columns.
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Four lines' height is reserved, so the dialog does not jump as the preview grows or shrinks.
  text->setMinimumHeight(text->fontMetrics().lineSpacing() * 4);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  bindings_.Label(editor.PreviewTitle, title);
  bindings_.Label(editor.PreviewText, text);
  // Both watches run this, so whichever of title or text the editor changes, the colour is re-read
  // from PreviewOk; an empty style sheet restores the default colour.
  const auto colour = [&editor, text] {
    text->setStyleSheet(editor.PreviewOk() ? QString() : QStringLiteral("color: #C62828"));
  };
  bindings_.Watch(editor.PreviewTitle, colour);
  bindings_.Watch(editor.PreviewText, colour);
  previewLayout->addWidget(title);
  previewLayout->addWidget(text);
  layout->addWidget(preview);

  auto* foot = new QHBoxLayout;
  foot->addStretch(1);
  // The dialog closes only when SaveClick returns true; on false it stays open with the editor's
  // state as it is.
  QPushButton* save = button(foot, editor.ButtonSave, "ButtonSave", [this, &editor] {
    if (editor.SaveClick()) accept();
  });
  save->setDefault(true);
  button(foot, editor.ButtonSaveAs, "ButtonSaveAs", [this, &editor] {
    if (editor.SaveAsClick()) accept();
  });
  // Cancel is not bound to the editor: it rejects and closes without calling it.
  auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "ButtonCancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  foot->addWidget(cancel);
  layout->addLayout(foot);
  resize(900, 560);
}

}  // namespace px800::gui

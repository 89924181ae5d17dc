/*
 * Keeps a RuleDraft and the editor's controls in step. Typed edits are copied into the draft by
 * Take and redrawn by Update; structural actions change draft_ directly and end in Choose, which
 * rebuilds the table and preview, selects a row and refills the controls through Show. Saving
 * checks the serialized draft with the rule reader, writes it atomically and hands the path to
 * Load.
 */
#include "app/SerialRuleEditor.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "data/FileIo.hpp"

namespace px800::app {
namespace {

// Empty for a kind without format choices: Show then hides the format box.
std::vector<std::string> FormatNames(data::FieldKind kind) {
  std::vector<std::string> names;
  for (const data::FormatChoice& choice : data::FormatChoices(kind)) {
    names.emplace_back(choice.Name);
  }
  return names;
}

int IndexOf(const std::vector<std::string>& items, std::string_view item) {
  const auto found = std::find(items.begin(), items.end(), item);
  return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

}  // namespace

SerialRuleEditor::SerialRuleEditor(Parts parts) : p_(std::move(parts)) {
  std::vector<std::string> kinds;
  for (const data::FieldKind kind : kRuleKinds) kinds.emplace_back(data::KindName(kind));
  ComboKind.SetItems(std::move(kinds));
  // Whatever is typed goes into the draft at once, and the preview follows.
  for (view::Control* typed : {&EditRuleName, &ChkBoxOverwrite, &EditFieldName, &EditAddress,
                               &EditWidth, &EditStart, &EditStep, &RadioConst, &EditValue,
                               &EditListFile, &EditColumn, &EditPad, &EditOver, &EditOf}) {
    // Changed signals fired while Show refills the controls are ignored, so only the user's edits
    // reach Take.
    typed->Changed.Connect([this] {
      if (showing_) return;
      Take();
      Update();
    });
  }
  // No row is chosen at first: the field controls start disabled.
  Choose(-1);
}

bool SerialRuleEditor::Open(const std::filesystem::path& file, std::string& error) {
  data::FileContents contents;
  if (!data::ReadWholeFile(file.string(), contents, error)) return false;
  std::optional<RuleDraft> draft = DraftOfJson(contents.Text(), error);
  if (!draft) return false;
  draft_ = std::move(*draft);
  file_ = file;
  Choose(draft_.Fields.empty() ? -1 : 0);
  return true;
}

FieldDraft* SerialRuleEditor::Chosen() {
  const int row = FieldList.Current();
  // Any row outside the fields, -1 included, gives nullptr; the handlers test it before touching a
  // field.
  if (row < 0 || row >= static_cast<int>(draft_.Fields.size())) return nullptr;
  return &draft_.Fields[static_cast<std::size_t>(row)];
}

void SerialRuleEditor::Show() {
  showing_ = true;
  EditRuleName.SetText(draft_.Name);
  ChkBoxOverwrite.SetChecked(draft_.Overwrite);
  // With no field chosen a default FieldDraft fills the controls, and kind() is false, hiding
  // every kind-specific control.
  const FieldDraft none;
  const FieldDraft* field = Chosen();
  const FieldDraft& f = field ? *field : none;
  const auto kind = [&](data::FieldKind k) { return field && f.Kind == k; };
  const std::vector<std::string> formats = FormatNames(f.Kind);
  for (view::Control* common :
       {&EditFieldName, &ComboKind, &ComboFormat, &EditAddress, &EditWidth, &ButtonRemoveField}) {
    common->SetEnabled(field != nullptr);
  }
  EditFieldName.SetText(f.Name);
  ComboKind.SetItemIndex(field ? IndexOf(ComboKind.Items(), data::KindName(f.Kind)) : -1);
  ComboFormat.SetItems(formats);
  ComboFormat.SetItemIndex(IndexOf(formats, f.Format));
  ComboFormat.SetVisible(!formats.empty());
  EditAddress.SetText(f.Address);
  EditWidth.SetText(f.Width);
  // A format of one width has it written for it.
  EditWidth.SetEnabled(field && FixedWidth(f.Kind, f.Format) == 0);
  EditStart.SetText(f.Start);
  EditStep.SetText(f.Step);
  EditStart.SetVisible(kind(data::FieldKind::Counter));
  EditStep.SetVisible(kind(data::FieldKind::Counter));
  RadioConst.SetItemIndex(f.ConstBytes ? 1 : 0);
  EditValue.SetText(f.Value);
  RadioConst.SetVisible(kind(data::FieldKind::Const));
  EditValue.SetVisible(kind(data::FieldKind::Const));
  EditListFile.SetText(f.File);
  EditColumn.SetText(f.Column);
  EditPad.SetText(f.Pad);
  for (view::Control* list : {&EditListFile, &EditColumn, &EditPad}) {
    list->SetVisible(kind(data::FieldKind::List));
  }
  EditPad.SetEnabled(f.Format == "text");  // only a text list is padded
  EditOver.SetText(f.Over);
  EditOver.SetVisible(kind(data::FieldKind::Check));
  EditOf.SetText(f.Of);
  EditOf.SetVisible(kind(data::FieldKind::Complement));
  const int row = FieldList.Current();
  // With 3 fields and row 2 chosen, Up is on and Down off; with no row (-1) both are off.
  ButtonFieldUp.SetEnabled(row > 0);
  ButtonFieldDown.SetEnabled(row >= 0 && row + 1 < static_cast<int>(draft_.Fields.size()));
  showing_ = false;
}

void SerialRuleEditor::Take() {
  draft_.Name = EditRuleName.Text();
  draft_.Overwrite = ChkBoxOverwrite.Checked();
  FieldDraft* field = Chosen();
  if (!field) return;
  // Every value is copied whatever the kind, so values hidden for this kind keep what their
  // controls last held.
  field->Name = EditFieldName.Text();
  field->Address = EditAddress.Text();
  field->Width = EditWidth.Text();
  field->Start = EditStart.Text();
  field->Step = EditStep.Text();
  field->ConstBytes = RadioConst.ItemIndex() == 1;
  field->Value = EditValue.Text();
  field->File = EditListFile.Text();
  field->Column = EditColumn.Text();
  field->Pad = EditPad.Text();
  field->Over = EditOver.Text();
  field->Of = EditOf.Text();
}

void SerialRuleEditor::Update() {
  // The preview is given file_'s folder, empty while the rule has no file yet.
  const DraftPreview preview = PreviewDraft(draft_, file_.parent_path(), p_.Context);
  std::vector<view::TextTable::Row> rows;
  for (std::size_t i = 0; i < draft_.Fields.size(); ++i) {
    const FieldDraft& f = draft_.Fields[i];
    // A width the rule takes from elsewhere (a const's bytes, a complement's field) as read.
    std::string width = f.Width;
    // preview.Rule->Fields is indexed by the draft's position: a field with no typed width whose
    // rule width is 4 shows 4.
    if (width.empty() && preview.Rule) width = fmt::format("{}", preview.Rule->Fields[i].Width);
    rows.push_back({f.Name, std::string(data::KindName(f.Kind)),
                    FormatNames(f.Kind).empty() ? std::string() : f.Format, f.Address, width});
  }
  FieldList.SetRows(std::move(rows));
  previewOk_ = preview.Ok;
  PreviewTitle.SetText(preview.Title);
  PreviewText.SetText(preview.Text);
}

void SerialRuleEditor::Choose(int row) {
  // Update runs before SetCurrent so the table holds the rows it selects from; Show then reads the
  // chosen field from that row.
  Update();
  FieldList.SetCurrent(row);
  Show();
}

void SerialRuleEditor::SelectField(int row) {
  Choose(row);
}

void SerialRuleEditor::AddFieldClick() {
  const bool hasCounter =
      std::any_of(draft_.Fields.begin(), draft_.Fields.end(),
                  [](const FieldDraft& f) { return f.Kind == data::FieldKind::Counter; });
  draft_.Fields.push_back(
      NewField(draft_, hasCounter ? data::FieldKind::Const : data::FieldKind::Counter));
  Choose(static_cast<int>(draft_.Fields.size()) - 1);
}

void SerialRuleEditor::RemoveFieldClick() {
  const int row = FieldList.Current();
  if (!Chosen()) return;
  draft_.Fields.erase(draft_.Fields.begin() + row);
  // Removing row 2 of 3 chooses row 1; removing the only field chooses -1.
  Choose(std::min(row, static_cast<int>(draft_.Fields.size()) - 1));
}

void SerialRuleEditor::MoveFieldClick(int by) {
  const int row = FieldList.Current();
  const int to = row + by;
  // Row -1, or a move past either end, changes nothing.
  if (!Chosen() || to < 0 || to >= static_cast<int>(draft_.Fields.size())) return;
  std::swap(draft_.Fields[static_cast<std::size_t>(row)],
            draft_.Fields[static_cast<std::size_t>(to)]);
  Choose(to);
}

void SerialRuleEditor::KindChosen(int index) {
  FieldDraft* field = Chosen();
  if (!field || index < 0 || index >= static_cast<int>(std::size(kRuleKinds))) return;
  field->Kind = kRuleKinds[index];
  const std::vector<std::string> formats = FormatNames(field->Kind);
  // The format resets to the kind's first choice; a fixed width replaces the typed one, while 0
  // (none fixed) leaves it.
  field->Format = formats.empty() ? std::string() : formats.front();
  if (const std::size_t width = FixedWidth(field->Kind, field->Format)) {
    field->Width = fmt::format("{}", width);
  }
  // The new kind changes which controls show, so the row is chosen again to redraw them.
  Choose(FieldList.Current());
}

void SerialRuleEditor::FormatChosen(int index) {
  FieldDraft* field = Chosen();
  const std::vector<std::string> formats =
      field ? FormatNames(field->Kind) : std::vector<std::string>{};
  // With no field chosen the list is empty, so every index returns here before field is read.
  if (index < 0 || index >= static_cast<int>(formats.size())) return;
  field->Format = formats[static_cast<std::size_t>(index)];
  if (const std::size_t width = FixedWidth(field->Kind, field->Format)) {
    field->Width = fmt::format("{}", width);
  }
  Choose(FieldList.Current());
}

bool SerialRuleEditor::SaveClick() {
  if (file_.empty()) return SaveAsClick();
  return SaveTo(file_);
}

bool SerialRuleEditor::SaveAsClick() {
  const std::optional<SaveChoice> choice = p_.ui.SaveFileName(texts::rule::kSaveRule);
  if (!choice) return false;
  return SaveTo(choice->Path);
}

bool SerialRuleEditor::SaveTo(const std::filesystem::path& file) {
  const std::string json = DraftJson(draft_);
  // The list files are read beside the file written.
  const data::RuleLoad load = data::ParseSerialRule(json, file.parent_path());
  // The reader checks the exact text about to be written, so a refused rule leaves the file on
  // disk untouched.
  if (!load.Rule) {
    p_.ui.Error(fmt::format(texts::rule::kNotSaved, load.Error));
    return false;
  }
  std::string error;
  if (!data::WriteFileAtomically(file.string(), json, error)) {
    p_.ui.Error(fmt::format(texts::rule::kNotSaved, error));
    return false;
  }
  // file_ moves only after a successful write, so after Save As later Saves go to the new path.
  file_ = file;
  Update();
  // True only when loading the written file succeeds; a failed load still leaves the file written.
  const ActionResult loaded = p_.Load(file);
  return Say(p_.ui, loaded).Ok();
}

}  // namespace px800::app

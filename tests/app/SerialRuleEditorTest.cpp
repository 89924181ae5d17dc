// The serial-number rule's editor without a window: a rule file read into a draft and written
// back says the same, what is typed reaches the draft and the preview of the next chip's bytes
// at once, faults are shown in place, and Save writes the file whole before it is loaded.
#include "app/SerialRuleEditor.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/RuleDraft.hpp"
#include "app/RulePreview.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"

namespace px800::app {
namespace {

// Every kind with its keys, values written as numbers, hex strings and text.
constexpr const char* kEveryKind = R"({
  "name": "board",
  "overwrite": true,
  "fields": [
    {"name": "sn", "kind": "counter", "address": 134283248, "format": "bcd-be", "width": 4,
     "start": "0x100", "step": 3},
    {"name": "tag", "kind": "const", "address": "0x0800FF00", "text": "PX"},
    {"name": "key", "kind": "const", "address": "0x0800FF04", "bytes": "DE AD"},
    {"name": "day", "kind": "date", "address": "0x0800FF08", "format": "yymmdd-bcd"},
    {"name": "mac", "kind": "list", "address": "0x0800FF10", "format": "text", "width": 8,
     "file": "macs.csv", "column": 1, "pad": 32},
    {"name": "id", "kind": "uid", "address": "0x0800FF20", "format": "crc32-le"},
    {"name": "crc", "kind": "check", "address": "0x0800FF24", "format": "crc16-be",
     "over": ["sn", "mac"]},
    {"name": "nsn", "kind": "complement", "address": "0x0800FF28", "of": "sn"}
  ]
})";

class RuleDraftTest : public ::testing::Test {
 protected:
  RuleDraftTest() { dir.Write("macs.csv", "unit,mac\nA,alpha\nB,beta\n"); }
  std::filesystem::path Folder() const { return std::filesystem::path(dir / "x").parent_path(); }
  test::TempDir dir;
};

// Read into a draft and written back, a rule of every kind is the same rule: every value
// the editor shows goes back into the file.
TEST_F(RuleDraftTest, ARuleReadAndWrittenBackIsTheSameRule) {
  const data::RuleLoad original = data::ParseSerialRule(kEveryKind, Folder());
  ASSERT_EQ(original.Error, "");
  std::string error;
  const auto draft = DraftOfJson(kEveryKind, error);
  ASSERT_TRUE(draft) << error;
  EXPECT_EQ(draft->Fields[0].Address, "0x0800FFF0");  // addresses are shown in hex
  EXPECT_EQ(draft->Fields[0].Start, "0x100");         // as typed
  EXPECT_EQ(draft->Fields[6].Over, "sn, mac");
  const std::string json = DraftJson(*draft);
  const data::RuleLoad again = data::ParseSerialRule(json, Folder());
  ASSERT_EQ(again.Error, "") << json;
  EXPECT_EQ(data::CanonicalRuleBytes(*again.Rule), data::CanonicalRuleBytes(*original.Rule));
  // A file a person reads: two spaces a level, the keys in the order they were given.
  EXPECT_NE(json.find("{\n  \"name\": \"board\",\n  \"overwrite\": true,\n  \"fields\": ["),
            std::string::npos)
      << json;
  EXPECT_LT(json.find("\"name\": \"sn\""), json.find("\"kind\": \"counter\""));
}

TEST_F(RuleDraftTest, WhatIsNotARuleIsNotDrafted) {
  const char* cases[] = {
      "not json",
      "[1, 2]",
      R"({"name": "a"})",
      R"({"name": "a", "fields": [{"name": "x", "kind": "serial", "address": 0}]})",
      R"({"name": "a", "fields": [7]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(DraftOfJson(text, error));
    EXPECT_FALSE(error.empty());
  }
}

// A value typed as a plain decimal number is written as one; anything else as typed, for the
// rule's reader to take or refuse; an empty one is left out.
TEST_F(RuleDraftTest, TypedValuesAreWrittenAsTyped) {
  RuleDraft draft{"seq", false, {}};
  FieldDraft f;
  f.Name = "sn";
  f.Kind = data::FieldKind::Counter;
  f.Format = "bin-le";
  f.Address = " 0x0800FFF0 ";
  f.Width = "4";
  f.Start = "12abc";
  f.Step = "";
  f.Value = "ignored: a counter has no value";
  draft.Fields.push_back(f);
  const nlohmann::json written = nlohmann::json::parse(DraftJson(draft));
  const nlohmann::json& field = written["fields"][0];
  EXPECT_EQ(field["address"], "0x0800FFF0");
  EXPECT_EQ(field["width"], 4);
  EXPECT_EQ(field["start"], "12abc");
  EXPECT_FALSE(field.contains("step"));
  EXPECT_FALSE(field.contains("text"));
  EXPECT_FALSE(written.contains("overwrite"));
  const data::RuleLoad load = data::ParseSerialRule(written.dump(), Folder());
  EXPECT_NE(load.Error.find("start"), std::string::npos) << load.Error;
}

TEST_F(RuleDraftTest, NewFieldsGetFreeNamesAndTheNextAddress) {
  RuleDraft draft;
  draft.Fields.push_back(NewField(draft, data::FieldKind::Counter));
  EXPECT_EQ(draft.Fields[0].Name, "field1");
  EXPECT_EQ(draft.Fields[0].Width, "4");
  draft.Fields[0].Address = "0x0800FFF0";
  draft.Fields.push_back(NewField(draft, data::FieldKind::Date));
  EXPECT_EQ(draft.Fields[1].Address, "0x0800FFF4");
  EXPECT_EQ(draft.Fields[1].Format, "yymmdd-ascii");
  EXPECT_EQ(draft.Fields[1].Width, "6");  // the format's one width
  draft.Fields[0].Name = "field3";
  const FieldDraft third = NewField(draft, data::FieldKind::Const);
  EXPECT_EQ(third.Name, "field4");
  EXPECT_EQ(third.Address, "0x0800FFFA");
  EXPECT_EQ(third.Format, "");
}

// The editor over a rule file, with a ledger whose next fresh index is 5 and a chip whose
// flash is 0x08000000..0x0801FFFF.
class SerialRuleEditorTest : public RuleDraftTest {
 protected:
  SerialRuleEditorTest() {
    context.NextIndex = [this](const std::string& sequence, std::string&) {
      sequences.push_back(sequence);
      return std::optional<std::uint64_t>(5);
    };
    context.Today = [] { return data::RuleDate{2026, 3, 7}; };
    context.Placement = [](const data::SerialRule& rule) {
      return data::CheckRulePlacement(rule, 0x08000000, 128, {});
    };
  }

  std::string RuleFile(const std::string& fields) {
    return dir.Write("board.sn.json", R"({"name": "board", "fields": [)" + fields + "]}");
  }
  static constexpr const char* kCounter =
      R"({"name": "sn", "kind": "counter", "address": "0x0801FFF0", "format": "bin-be",
          "width": 4, "start": 1000})";

  std::unique_ptr<SerialRuleEditor> Open(const std::string& file) {
    auto editor = std::make_unique<SerialRuleEditor>(
        SerialRuleEditor::Parts{ui, context, [this](const std::filesystem::path& path) {
                                  loaded.push_back(path.string());
                                  return loadAnswer;
                                }});
    std::string error;
    EXPECT_TRUE(editor->Open(file, error)) << error;
    return editor;
  }

  test::ScriptedUi ui;
  RuleContext context;
  std::vector<std::string> sequences;
  std::vector<std::string> loaded;
  ActionResult loadAnswer = ActionResult::Done();
};

// What is typed into the chosen field reaches the table and the preview of the next chip at
// once: the bytes for the ledger's next index, or the fault that stands in the way.
TEST_F(SerialRuleEditorTest, ThePreviewFollowsWhatIsTyped) {
  auto editor = Open(RuleFile(kCounter));
  ASSERT_EQ(editor->FieldList.Rows().size(), 1u);
  EXPECT_EQ(editor->FieldList.Rows()[0],
            (view::TextTable::Row{"sn", "counter", "bin-be", "0x0801FFF0", "4"}));
  EXPECT_EQ(editor->FieldList.Current(), 0);
  EXPECT_EQ(editor->EditStart.Text(), "1000");
  EXPECT_TRUE(editor->PreviewOk());
  EXPECT_EQ(editor->PreviewTitle.Text(), "下一个芯片（序号 5）：");
  EXPECT_EQ(editor->PreviewText.Text(), "sn @0x0801FFF0: 00 00 03 ED");  // 1000 + 5
  EXPECT_EQ(sequences.back(), "board");

  struct Case {
    view::Control SerialRuleEditor::*control;
    const char* typed;
    bool ok;
    const char* shown;  // in the preview's text
    const char* title;
  };
  const Case cases[] = {
      {&SerialRuleEditor::EditStart, "0x10000", true, "sn @0x0801FFF0: 00 01 00 05",
       "下一个芯片（序号 5）："},
      {&SerialRuleEditor::EditStep, "2", true, "00 01 00 0A", "下一个芯片（序号 5）："},
      {&SerialRuleEditor::EditWidth, "2", false, "does not fit 2 bytes", "规则有误："},
      {&SerialRuleEditor::EditWidth, "4", true, "00 01 00 0A", "下一个芯片（序号 5）："},
      {&SerialRuleEditor::EditAddress, "0x0802FFF0", false, "outside the flash",
       "规则与所选芯片或其数据不符："},
      {&SerialRuleEditor::EditAddress, "here", false, "not a 32-bit number", "规则有误："},
      {&SerialRuleEditor::EditAddress, "0x0801FFF8", true,
       "sn @0x0801FFF8:", "下一个芯片（序号 5）："},
      {&SerialRuleEditor::EditFieldName, "", false, "name", "规则有误："},
      {&SerialRuleEditor::EditFieldName, "serial", true,
       "serial @0x0801FFF8:", "下一个芯片（序号 5）："},
      {&SerialRuleEditor::EditRuleName, "panel", true, "00 01 00 0A", "下一个芯片（序号 5）："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ((*editor).*(c.control)).SetText(c.typed);
    EXPECT_EQ(editor->PreviewOk(), c.ok);
    EXPECT_NE(editor->PreviewText.Text().find(c.shown), std::string::npos)
        << editor->PreviewText.Text();
    EXPECT_EQ(editor->PreviewTitle.Text(), c.title);
  }
  EXPECT_EQ(sequences.back(), "panel");  // the index is the typed sequence's
  EXPECT_EQ(editor->FieldList.Rows()[0][0], "serial");
  EXPECT_EQ(editor->Draft().Fields[0].Step, "2");
}

// The kind decides the formats offered and the values shown; a format of one width has it
// written for it; a rule that reads the chip's unique ID is previewed for an example one.
TEST_F(SerialRuleEditorTest, TheKindDecidesTheFormatsAndTheValuesShown) {
  auto editor = Open(RuleFile(kCounter));
  editor->AddFieldClick();
  ASSERT_EQ(editor->FieldList.Current(), 1);
  EXPECT_EQ(editor->Draft().Fields[1].Kind, data::FieldKind::Const);  // the rule has a counter
  EXPECT_EQ(editor->EditAddress.Text(), "0x0801FFF4");
  EXPECT_FALSE(editor->ComboFormat.Visible());
  EXPECT_TRUE(editor->EditValue.Visible());
  EXPECT_FALSE(editor->EditStart.Visible());
  EXPECT_FALSE(editor->PreviewOk());  // a const without bytes

  const auto kindIndex = [](data::FieldKind kind) {
    return static_cast<int>(std::find(std::begin(kRuleKinds), std::end(kRuleKinds), kind) -
                            std::begin(kRuleKinds));
  };
  editor->KindChosen(kindIndex(data::FieldKind::Uid));
  EXPECT_EQ(editor->ComboFormat.Items(),
            (std::vector<std::string>{"raw", "crc32-le", "crc32-be", "sha256"}));
  EXPECT_EQ(editor->ComboFormat.ItemIndex(), 0);
  EXPECT_TRUE(editor->EditWidth.Enabled());  // raw: 1 to 12 bytes
  EXPECT_FALSE(editor->EditValue.Visible());
  editor->EditWidth.SetText("3");
  ASSERT_TRUE(editor->PreviewOk()) << editor->PreviewText.Text();
  EXPECT_EQ(editor->PreviewTitle.Text(),
            "下一个芯片（序号 5，示例 UID 00112233445566778899AABB）：");
  EXPECT_EQ(editor->PreviewText.Text(),
            "sn @0x0801FFF0: 00 00 03 ED\nfield2 @0x0801FFF4: 00 11 22");
  editor->FormatChosen(1);  // crc32-le: four bytes, no other width
  EXPECT_EQ(editor->EditWidth.Text(), "4");
  EXPECT_FALSE(editor->EditWidth.Enabled());
  EXPECT_EQ(editor->FieldList.Rows()[1],
            (view::TextTable::Row{"field2", "uid", "crc32-le", "0x0801FFF4", "4"}));

  editor->KindChosen(kindIndex(data::FieldKind::Complement));
  EXPECT_TRUE(editor->EditOf.Visible());
  EXPECT_FALSE(editor->ComboFormat.Visible());
  editor->EditWidth.SetText("");
  editor->EditOf.SetText("sn");
  ASSERT_TRUE(editor->PreviewOk()) << editor->PreviewText.Text();
  EXPECT_EQ(editor->FieldList.Rows()[1][4], "4");  // the width of the field it inverts
  EXPECT_NE(editor->PreviewText.Text().find("field2 @0x0801FFF4: FF FF FC 12"), std::string::npos);

  // Choosing the first field shows its values again.
  editor->SelectField(0);
  EXPECT_EQ(editor->EditFieldName.Text(), "sn");
  EXPECT_TRUE(editor->EditStart.Visible());
  EXPECT_FALSE(editor->EditOf.Visible());
}

TEST_F(SerialRuleEditorTest, FieldsAreAddedMovedAndRemoved) {
  auto editor = Open(RuleFile(kCounter));
  editor->AddFieldClick();
  editor->EditValue.SetText("PX");
  editor->AddFieldClick();
  EXPECT_EQ(editor->EditAddress.Text(), "");  // the const before it has no width typed
  editor->EditFieldName.SetText("last");
  editor->EditAddress.SetText("0x0801FFF8");
  editor->RadioConst.SetItemIndex(1);
  editor->EditValue.SetText("AA BB");
  const auto names = [&] {
    std::vector<std::string> shown;
    for (const auto& row : editor->FieldList.Rows()) shown.push_back(row[0]);
    return shown;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"sn", "field2", "last"}));
  EXPECT_TRUE(editor->PreviewOk()) << editor->PreviewText.Text();
  EXPECT_FALSE(editor->ButtonFieldDown.Enabled());
  editor->MoveFieldClick(-1);
  EXPECT_EQ(names(), (std::vector<std::string>{"sn", "last", "field2"}));
  EXPECT_EQ(editor->FieldList.Current(), 1);
  EXPECT_EQ(editor->EditValue.Text(), "AA BB");  // the moved field stays chosen
  editor->MoveFieldClick(-1);
  editor->MoveFieldClick(-1);  // already first
  EXPECT_EQ(names(), (std::vector<std::string>{"last", "sn", "field2"}));
  EXPECT_FALSE(editor->ButtonFieldUp.Enabled());
  editor->SelectField(2);
  editor->RemoveFieldClick();
  EXPECT_EQ(names(), (std::vector<std::string>{"last", "sn"}));
  EXPECT_EQ(editor->FieldList.Current(), 1);
  editor->RemoveFieldClick();
  editor->RemoveFieldClick();
  EXPECT_TRUE(editor->FieldList.Rows().empty());
  EXPECT_EQ(editor->FieldList.Current(), -1);
  EXPECT_FALSE(editor->EditFieldName.Enabled());
  EXPECT_FALSE(editor->ButtonRemoveField.Enabled());
  EXPECT_FALSE(editor->PreviewOk());
}

// Save writes the rule (pretty JSON) over its file and loads it; a rule its reader refuses is
// not written; Save As asks for a name, and a load the Host refuses keeps the dialog open.
TEST_F(SerialRuleEditorTest, SaveWritesTheRuleAndLoadsIt) {
  const std::string file = RuleFile(kCounter);
  auto editor = Open(file);
  editor->EditStart.SetText("2000");
  EXPECT_TRUE(editor->SaveClick());
  EXPECT_EQ(loaded, (std::vector<std::string>{file}));
  const std::string written = test::TempDir::Read(file);
  EXPECT_EQ(written, DraftJson(editor->Draft()));
  const data::RuleLoad load = data::LoadSerialRule(file);
  ASSERT_EQ(load.Error, "");
  EXPECT_EQ(load.Rule->Fields[0].Start, 2000u);

  editor->EditAddress.SetText("");
  EXPECT_FALSE(editor->SaveClick());
  EXPECT_EQ(test::TempDir::Read(file), written);
  ASSERT_FALSE(ui.shown.empty());
  EXPECT_NE(ui.shown.back().find("error: 规则未保存："), std::string::npos) << ui.shown.back();
  EXPECT_NE(ui.shown.back().find("address"), std::string::npos) << ui.shown.back();

  editor->EditAddress.SetText("0x0801FFF0");
  ui.fileToSave = SaveChoice{dir / "copy.json", 1};
  loadAnswer = ActionResult::BadInput("refused");
  EXPECT_FALSE(editor->SaveAsClick());
  EXPECT_EQ(ui.shown.back(), "error: refused");
  EXPECT_EQ(editor->File(), dir / "copy.json");
  EXPECT_EQ(test::TempDir::Read(dir / "copy.json"), written);
  ui.fileToSave.reset();
  EXPECT_FALSE(editor->SaveAsClick());  // cancelled
  EXPECT_EQ(loaded.size(), 2u);
}

// A new rule has no file: Save asks for one.
TEST_F(SerialRuleEditorTest, ANewRuleIsSavedUnderANameAskedFor) {
  SerialRuleEditor editor({ui, context, [this](const std::filesystem::path& path) {
                             loaded.push_back(path.string());
                             return ActionResult::Done();
                           }});
  EXPECT_TRUE(editor.FieldList.Rows().empty());
  editor.EditRuleName.SetText("fresh");
  editor.AddFieldClick();
  editor.EditAddress.SetText("0x08000100");
  ASSERT_TRUE(editor.PreviewOk()) << editor.PreviewText.Text();
  ui.fileToSave = SaveChoice{dir / "fresh.json", 1};
  EXPECT_TRUE(editor.SaveClick());
  EXPECT_EQ(ui.shown.back(), "save: 保存序列号规则");
  EXPECT_EQ(loaded, (std::vector<std::string>{dir / "fresh.json"}));
  EXPECT_EQ(data::LoadSerialRule(dir / "fresh.json").Rule->Name, "fresh");
}

}  // namespace
}  // namespace px800::app

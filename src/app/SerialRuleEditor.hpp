#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/ActionResult.hpp"
#include "app/RuleDraft.hpp"
#include "app/RulePreview.hpp"
#include "app/SerialRuleTexts.hpp"
#include "app/Ui.hpp"
#include "view/Control.hpp"
#include "view/TextTable.hpp"

namespace px800::app {

// The serial-number rule's editor: the sequence, a table of the fields, the chosen field's
// values, and a preview of the bytes the next chip would get (or the fault that stands in the
// way) that follows every change. Save writes the rule file and loads it. The dialog binds to
// the controls and calls the handlers; it holds no logic of its own.
class SerialRuleEditor {
 public:
  struct Parts {
    Ui& ui;
    RuleContext Context;
    // The saved rule, loaded for the next commands.
    std::function<ActionResult(const std::filesystem::path&)> Load;
  };
  explicit SerialRuleEditor(Parts parts);
  SerialRuleEditor(const SerialRuleEditor&) = delete;
  SerialRuleEditor& operator=(const SerialRuleEditor&) = delete;

  static constexpr std::string_view kCaption = texts::rule::kEditorCaption;

  // The rule in file, to edit and save over it; false, and error says why, when its text is
  // not a rule's. Without a file the editor starts on an empty rule and Save asks for a name.
  bool Open(const std::filesystem::path& file, std::string& error);

  view::Control EditRuleName{{.Label = "序列名称："}};
  view::Control ChkBoxOverwrite{{.Text = "字段可以写在目标文件的数据上"}};
  view::TextTable FieldList{{"名称", "类型", "格式", "地址", "宽度"}};
  view::Control ButtonAddField{{.Text = "添加字段"}};
  view::Control ButtonRemoveField{{.Text = "删除字段", .Enabled = false}};
  view::Control ButtonFieldUp{{.Text = "上移", .Enabled = false}};
  view::Control ButtonFieldDown{{.Text = "下移", .Enabled = false}};
  // The chosen field; the values its kind does not take are hidden.
  view::Control EditFieldName{{.Label = "字段名称："}};
  view::Control ComboKind{{.Label = "类型："}};
  view::Control ComboFormat{{.Label = "格式："}};
  view::Control EditAddress{{.Label = "地址："}};
  view::Control EditWidth{{.Label = "宽度（字节）："}};
  view::Control EditStart{{.Label = "起始值："}};
  view::Control EditStep{{.Label = "步长："}};
  view::Control RadioConst{{.Text = "常量", .ItemIndex = 0, .Items = {"文本", "16进制字节"}}};
  view::Control EditValue{{.Label = "内容："}};
  view::Control EditListFile{{.Label = "列表文件："}};
  view::Control EditColumn{{.Label = "CSV 列（从 0 起）："}};
  view::Control EditPad{{.Label = "填充字节："}};
  view::Control EditOver{{.Label = "校验的字段（逗号分隔）："}};
  view::Control EditOf{{.Label = "取反的字段："}};
  // The preview: its heading, and the bytes or the fault under it.
  view::Control PreviewTitle;
  view::Control PreviewText;
  view::Control ButtonSave{{.Text = "保存"}};
  view::Control ButtonSaveAs{{.Text = "另存为..."}};

  void SelectField(int row);
  // At the end: a counter when the rule has none yet, else a const field.
  void AddFieldClick();
  void RemoveFieldClick();
  // One place up (-1) or down (+1).
  void MoveFieldClick(int by);
  void KindChosen(int index);
  void FormatChosen(int index);
  // Writes the rule file (Save asks for a name when there is none yet) and loads it. A rule
  // its reader refuses is not written: the box says why. True once it is written and loaded:
  // the dialog closes.
  bool SaveClick();
  bool SaveAsClick();

  const RuleDraft& Draft() const { return draft_; }
  const std::filesystem::path& File() const { return file_; }
  bool PreviewOk() const { return previewOk_; }

 private:
  FieldDraft* Chosen();
  // The controls from the chosen field, and back.
  void Show();
  void Take();
  // The table and the preview from the draft.
  void Update();
  void Choose(int row);
  bool SaveTo(const std::filesystem::path& file);

  Parts p_;
  RuleDraft draft_;
  std::filesystem::path file_;
  bool previewOk_ = false;
  bool showing_ = false;
};

}  // namespace px800::app

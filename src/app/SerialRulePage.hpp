#pragma once

#include <filesystem>
#include <functional>

#include "app/ActionResult.hpp"
#include "app/RulePreview.hpp"
#include "app/SerialAssigner.hpp"
#include "app/Ui.hpp"
#include "data/Images.hpp"
#include "data/TargetInfo.hpp"
#include "view/Clock.hpp"
#include "view/Control.hpp"
#include "view/TextTable.hpp"

namespace px800::app {

// The serial-number rule's group on the serial-number page: the rule loaded, its fields, the
// next fresh number's bytes, what its lists have left, the ledger's counts and the units' open
// leases, with the commands that load, clear and edit the rule and the two settings of
// numbering by rule. Refresh shows the state after a rule changed and after each operation.
class SerialRulePage {
 public:
  struct Parts {
    SerialAssigner& Serials;
    const view::Clock& Clock;
    Ui& ui;
    const data::TargetInfo& Target;
    const data::Images& Images;
    // Loads a rule for the next commands (an empty path clears it), then refreshes this page.
    std::function<ActionResult(const std::filesystem::path&)> SetRule;
  };
  explicit SerialRulePage(Parts parts);
  SerialRulePage(const SerialRulePage&) = delete;
  SerialRulePage& operator=(const SerialRulePage&) = delete;

  view::Control GroupBoxRule{{.Text = "序列号规则"}};
  view::Control RuleFileName{{.Label = "规则文件："}};
  view::Control RuleSequence{{.Label = "序列："}};
  view::TextTable RuleFields{{"名称", "类型", "格式", "地址", "宽度"}};
  view::Control RuleNextIndex{{.Label = "下一个新序号："}};
  view::Control RuleNextBytes{{.Label = "其字节："}};
  view::Control RuleListLeft{{.Label = "列表剩余："}};
  view::Control RuleCounts{{.Label = "已提交 / 已退回 / 已作废："}};
  view::TextTable RuleLeases{{"起始序号", "数量", "编程器"}};
  view::Control ButtonLoadRule{{.Text = "加载规则..."}};
  view::Control ButtonEditRule{{.Text = "编辑规则..."}};
  view::Control ButtonClearRule{{.Text = "清除规则"}};
  view::Control ChkBoxReuseSN{{.Text = "失败芯片的序列号可重用",
                               .Hint = "芯片失败时，即使其序列号的字节可能已写入，也退回该序列号"
                                       "而不作废"}};
  view::Control SpinEditBlock{{.Label = "下载时每台编程器的序列号数：",
                               .Value = SerialAssigner::kDefaultBlockSize,
                               .Min = 1,
                               .Max = 1'000'000,
                               .Step = 100}};

  // A rule file chosen in a file dialog, loaded; a refusal's box says why.
  void LoadRuleClick();
  void ClearRuleClick();
  // The rule loaded in the editor, or a new one.
  void EditRuleClick();
  void Refresh();

  // What the chips to come depend on, for the editor and the group.
  RuleContext Context();

 private:
  void ShowLedger(const data::SerialRule& rule);

  Parts p_;
};

}  // namespace px800::app

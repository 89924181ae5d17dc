// Operator mode's rule, without a window: what an operator may still use, and that the lock
// holds against the core's own enabling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/OperatorMode.hpp"

namespace px800::app {
namespace {

// The production commands, the views' and the station's own stay; the rest is locked.
TEST(OperatorMode, LocksAllButTheProductionCommands) {
  struct Row {
    std::string_view name;
    bool operatorMay;
  };
  constexpr Row kRows[] = {{"SpdBtnLdPrj", true},
                           {"LoadFromProjectFile1", true},
                           {"AutoSpdBtn", true},
                           {"AutoProgram1", true},
                           {"SpdBtnDownLoad", true},
                           {"Download1", true},
                           {"RetryFailed", true},
                           {"RetryFailed1", true},
                           {"SpdBtnExit", true},
                           {"Exit1", true},
                           {"CheckPorts1", true},
                           {"EngineerMode1", true},
                           {"About1", true},
                           {"SpdBtnOpen", false},
                           {"SpdBtnLoadMore", false},
                           {"SpdBtnProg", false},
                           {"SpdBtnErase", false},
                           {"SpdBtnBlankChk", false},
                           {"SpdBtnVerify", false},
                           {"SpdBtnWrtOPB", false},
                           {"Execute1", false},
                           {"SavetoProjectFile1", false},
                           {"ConfigLogFile1", false},
                           {"DoFirmwareUpgrade1", false},
                           {"StartOfflineProgrm1", false},
                           {"ReadAddress1", false},
                           {"ReadChipMemory1", false},
                           {"LoadOTPView", false},
                           {"SettingsPane", false}};
  view::MainControls controls;
  LockForOperator(controls, true);
  const auto commands = controls.Commands();
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(OperatorMayUse(row.name), row.operatorMay);
    const auto named = std::find_if(commands.begin(), commands.end(),
                                    [&](const auto& c) { return c.Name == row.name; });
    ASSERT_NE(named, commands.end());
    EXPECT_EQ(named->Item->Usable(), row.operatorMay);
  }
  // A project is how an operator changes the job: its button is there.
  EXPECT_TRUE(controls.SpdBtnLdPrj.Visible());

  // Whatever the core enables for its own reasons stays locked; unlocking gives every control
  // its own state back.
  controls.SpdBtnErase.SetEnabled(false);
  controls.SpdBtnErase.SetEnabled(true);
  EXPECT_FALSE(controls.SpdBtnErase.Usable());
  controls.SpdBtnProg.SetEnabled(false);
  LockForOperator(controls, false);
  EXPECT_TRUE(controls.SpdBtnErase.Usable());
  EXPECT_FALSE(controls.SpdBtnProg.Usable());
  for (const auto& command : controls.Commands()) {
    EXPECT_FALSE(command.Item->Locked()) << command.Name;
  }
}

// Every name the rule lets through names a control: a misspelt one would lock its control.
TEST(OperatorMode, EveryUsableNameIsAControl) {
  view::MainControls controls;
  std::size_t usable = 0;
  for (const auto& command : controls.Commands()) usable += OperatorMayUse(command.Name);
  EXPECT_EQ(usable, 13u);  // the rule's list, each name once among the controls
}

TEST(OperatorMode, OnlyProjectsMayBeDropped) {
  EXPECT_TRUE(OperatorMayOpen("/line/job.pvn"));
  EXPECT_TRUE(OperatorMayOpen("JOB.PVN"));
  EXPECT_FALSE(OperatorMayOpen("/line/firmware.hex"));
  EXPECT_FALSE(OperatorMayOpen("/line/job.pvn.bak"));
  EXPECT_FALSE(OperatorMayOpen("pvn"));
}

}  // namespace
}  // namespace px800::app

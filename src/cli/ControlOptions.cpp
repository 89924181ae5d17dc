#include "cli/ControlOptions.hpp"

#include <fmt/format.h>

#include "cli/ExitStatus.hpp"

namespace px800::cli {

// The settings the command line gives, set in their controls as an operator would.
std::optional<int> ApplyControlOptions(app::Host& host, const ControlOptions& o,
                                       std::string_view chip, std::ostream& err) {
  view::MainControls& c = host.View().controls;
  const auto box = [](view::Control& control, std::optional<bool> checked) {
    if (checked) control.SetChecked(*checked);
  };
  const auto spin = [&err](view::Control& control, std::optional<std::int64_t> value,
                           std::string_view option) {
    if (!value) return;
    control.SetValue(*value);
    if (control.Value() != *value) {
      err << fmt::format("note: {} {} is outside {}..{}: {} is used.\n", option, *value,
                         control.State().Min, control.State().Max, control.Value());
    }
  };
  box(c.ChkBoxAuto, o.AutoDetect);
  host.ChkBoxAutoClick();
  spin(c.SpinEditIn, o.InsertDelay, "--insert-delay");
  spin(c.SpinEditOut, o.RemoveDelay, "--remove-delay");
  spin(c.SpinEditVddTim, o.PowerUpDelay, "--power-up-delay");
  spin(c.SpinEditPWDTim, o.ResetDelay, "--reset-delay");
  if (o.KeepPower) c.ChkBoxVDD.SetChecked(!*o.KeepPower);
  if (o.ResetMode) c.RadioGrpRST.SetItemIndex(*o.ResetMode);
  box(c.CheckBoxRun, o.RunAfter);
  spin(c.SpinEditRTM, o.RunTime, "--run-time");
  box(c.ChkBoxRunSHT, o.RunAndShut);
  box(c.ChkBoxBlkEr, o.BlankError);
  box(c.ChkBoxEras, o.EraseDirect);
  if (o.Voltage) c.RadioGpVolt.SetItemIndex(*o.Voltage);
  if (o.CountLimit) {
    c.CheckBoxCtrl.SetChecked(true);
    host.CheckBoxCtrlClick();
    spin(c.SpinEditNum, o.CountLimit, "--count-limit");
  }
  if (o.ProgramOptionBytes) {
    // The window offers the box only for a chip whose option bytes can be programmed.
    if (*o.ProgramOptionBytes && (!c.CheckBoxOpt.Visible() || !c.CheckBoxOpt.Enabled())) {
      err << fmt::format("{} has no option bytes to program: --program-option-bytes.\n", chip);
      return kExitUsage;
    }
    c.CheckBoxOpt.SetChecked(*o.ProgramOptionBytes);
  }
  if (o.SnStart || o.SnStep || o.SnAddress) {
    c.CheckBoxSN.SetChecked(true);
    host.CheckBoxSNClick();
    if (o.SnStart) c.SNEdit1.SetText(*o.SnStart);
    if (o.SnStep) c.GainEdit.SetText(*o.SnStep);
    if (o.SnAddress) c.AddrEdit.SetText(*o.SnAddress);
  }
  return std::nullopt;
}

}  // namespace px800::cli

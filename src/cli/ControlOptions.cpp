/*
 * Turns the command line's control settings into changes to the window's controls, and declares
 * the options that fill them. AddControlOptions and AddSerialNumberOptions only record values into
 * a ControlOptions. ApplyControlOptions later sets each control the options name, running the
 * host's click handlers where an operator's click would. Settings that are absent leave their
 * controls as they were. Out-of-range delays are reported on err, while option bytes on a chip
 * without them stop the command with a usage status.
 */
#include "cli/ControlOptions.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/ExitStatus.hpp"

namespace px800::cli {

// The settings the command line gives, set in their controls as an operator would.
std::optional<int> ApplyControlOptions(app::Host& host, const ControlOptions& o,
                                       std::string_view chip, std::ostream& err) {
  view::MainControls& c = host.View().controls;
  // An absent option leaves the box as it is; only a given value sets it, whether that value is
  // true or false.
  const auto box = [](view::Control& control, std::optional<bool> checked) {
    if (checked) control.SetChecked(*checked);
  };
  // Sets the value and then reads it back from the control. If the control kept another value, the
  // note names the range and the value that will be used; for example, --insert-delay 100 against
  // 300..1500 reports that 300 is used.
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
  // The auto-detect click handler runs whether or not --no-auto-detect was given, so the controls
  // that depend on that box follow its current state.
  host.ChkBoxAutoClick();
  spin(c.SpinEditIn, o.InsertDelay, "--insert-delay");
  spin(c.SpinEditOut, o.RemoveDelay, "--remove-delay");
  spin(c.SpinEditVddTim, o.PowerUpDelay, "--power-up-delay");
  spin(c.SpinEditPWDTim, o.ResetDelay, "--reset-delay");
  // --keep-power is stored as true and applied by clearing ChkBoxVDD; the box is checked when the
  // supply is to go off.
  if (o.KeepPower) c.ChkBoxVDD.SetChecked(!*o.KeepPower);
  if (o.ResetMode) c.RadioGrpRST.SetItemIndex(*o.ResetMode);
  box(c.CheckBoxRun, o.RunAfter);
  spin(c.SpinEditRTM, o.RunTime, "--run-time");
  box(c.ChkBoxRunSHT, o.RunAndShut);
  box(c.ChkBoxBlkEr, o.BlankError);
  box(c.ChkBoxEras, o.EraseDirect);
  if (o.Voltage) c.RadioGpVolt.SetItemIndex(*o.Voltage);
  // The count box is checked and its click handler is run before the count is set, in the order an
  // operator would follow.
  if (o.CountLimit) {
    c.CheckBoxCtrl.SetChecked(true);
    host.CheckBoxCtrlClick();
    spin(c.SpinEditNum, o.CountLimit, "--count-limit");
  }
  // Turning option bytes off is always applied. Turning them on is refused with kExitUsage before
  // any serial-number setting is made.
  if (o.ProgramOptionBytes) {
    // The window offers the box only for a chip whose option bytes can be programmed.
    if (*o.ProgramOptionBytes && (!c.CheckBoxOpt.Visible() || !c.CheckBoxOpt.Enabled())) {
      err << fmt::format("{} has no option bytes to program: --program-option-bytes.\n", chip);
      return kExitUsage;
    }
    c.CheckBoxOpt.SetChecked(*o.ProgramOptionBytes);
  }
  // Any one of the three serial options switches serial numbers on; the edits that are not named
  // keep their text.
  if (o.SnStart || o.SnStep || o.SnAddress) {
    c.CheckBoxSN.SetChecked(true);
    host.CheckBoxSNClick();
    if (o.SnStart) c.SNEdit1.SetText(*o.SnStart);
    if (o.SnStep) c.GainEdit.SetText(*o.SnStep);
    if (o.SnAddress) c.AddrEdit.SetText(*o.SnAddress);
  }
  return std::nullopt;
}

void AddControlOptions(CLI::App& sub, ControlOptions& controls) {
  // This flag can only turn detection off; when it is absent, AutoDetect stays empty and the box
  // keeps its default.
  sub.add_flag_callback(
      "--no-auto-detect", [&] { controls.AutoDetect = false; },
      "No automatic chip detection (\"自动芯片检测\" is on by default)");
  // Only stores the number. No range is checked here, because the range is applied by the spin
  // edit in ApplyControlOptions.
  const auto ms = [&sub](const char* name, std::optional<std::int64_t>& into, const char* help) {
    sub.add_option_function<std::int64_t>(
        name, [&into](const std::int64_t& value) { into = value; }, help);
  };
  ms("--insert-delay", controls.InsertDelay,
     "MS a chip settles after it is put in: 300..1500 (510)");
  ms("--remove-delay", controls.RemoveDelay,
     "MS a chip settles after it is taken out: 300..2000 (510)");
  ms("--power-up-delay", controls.PowerUpDelay, "MS the supply settles: 10..2000 (100)");
  ms("--reset-delay", controls.ResetDelay, "MS the reset settles: 10..2000 (100)");
  sub.add_flag_callback(
      "--keep-power", [&] { controls.KeepPower = true; },
      "Leave the target supply on after programming (off by default)");
  // Only the values 0, 1 and 2 pass, which matches the three items of RadioGrpRST.
  sub.add_option_function<int>(
         "--reset-mode", [&](const int& mode) { controls.ResetMode = mode; },
         "The RESET signal after programming: 0 held low, 1 released (high impedance), 2 a reset "
         "then released (0)")
      ->check(CLI::Range(0, 2));
  sub.add_flag_callback(
      "--run-after", [&] { controls.RunAfter = true; }, "Start the chip after programming");
  ms("--run-time", controls.RunTime, "MS the chip runs with --run-and-shut: 100..2000 (500)");
  sub.add_flag_callback(
      "--run-and-shut", [&] { controls.RunAndShut = true; }, "Run the chip, then shut it");
  sub.add_flag_callback(
      "--blank-error", [&] { controls.BlankError = true; },
      "Stop with an error when a chip is not blank");
  sub.add_flag_callback(
      "--erase-direct", [&] { controls.EraseDirect = true; }, "Erase without a blank check");
  // "3.3" selects item 0. Both "5.0" and "5" select item 1, and any other text is rejected by the
  // check.
  sub.add_option_function<std::string>(
         "--voltage", [&](const std::string& volts) { controls.Voltage = volts == "3.3" ? 0 : 1; },
         "Interface voltage: 3.3 or 5.0 (3.3)")
      ->check(CLI::IsMember({"3.3", "5.0", "5"}));
  ms("--count-limit", controls.CountLimit,
     "Stop after N chips, 0..999999999 (no limit; 0 switches it off)");
  sub.add_flag_callback(
      "--program-option-bytes", [&] { controls.ProgramOptionBytes = true; },
      "Write the option bytes at the end of Auto (on by default for a chip that has them)");
  sub.add_flag_callback(
      "--no-program-option-bytes", [&] { controls.ProgramOptionBytes = false; },
      "Do not write them");
}

// The serial values are kept as text and typed into their edits unchanged, so "0x10" and "16"
// reach the edits exactly as given.
void AddSerialNumberOptions(CLI::App& sub, ControlOptions& controls) {
  const auto text = [&sub](const char* name, std::optional<std::string>& into, const char* help) {
    sub.add_option_function<std::string>(
        name, [&into](const std::string& value) { into = value; }, help);
  };
  text("--sn-start", controls.SnStart, "Serial numbers on, starting at N (0x or decimal)");
  text("--sn-step", controls.SnStep, "The serial numbers' step (0x01)");
  text("--sn-address", controls.SnAddress, "Where the serial number goes (0x0000FFF0)");
}

}  // namespace px800::cli

#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/Host.hpp"

namespace CLI {
class App;
}

namespace px800::cli {

// Settings of the window's controls a command line may give; each sets its control before
// the command collects the settings, as an operator would. Nothing: the control's start.
struct ControlOptions {
  std::optional<bool> AutoDetect;            // ChkBoxAuto
  std::optional<std::int64_t> InsertDelay;   // SpinEditIn, ms
  std::optional<std::int64_t> RemoveDelay;   // SpinEditOut, ms
  std::optional<std::int64_t> PowerUpDelay;  // SpinEditVddTim, ms
  std::optional<std::int64_t> ResetDelay;    // SpinEditPWDTim, ms
  std::optional<bool> KeepPower;             // ChkBoxVDD unchecked
  std::optional<int> ResetMode;              // RadioGrpRST, 0 to 2
  std::optional<bool> RunAfter;              // CheckBoxRun
  std::optional<std::int64_t> RunTime;       // SpinEditRTM, ms
  std::optional<bool> RunAndShut;            // ChkBoxRunSHT
  std::optional<bool> BlankError;            // ChkBoxBlkEr
  std::optional<bool> EraseDirect;           // ChkBoxEras
  std::optional<int> Voltage;                // RadioGpVolt: 0 = 3.3 V, 1 = 5.0 V
  std::optional<std::int64_t> CountLimit;    // CheckBoxCtrl and SpinEditNum
  std::optional<bool> ProgramOptionBytes;    // CheckBoxOpt
  // Serial numbers: any of them switches CheckBoxSN on.
  std::optional<std::string> SnStart;    // SNEdit1
  std::optional<std::string> SnStep;     // GainEdit
  std::optional<std::string> SnAddress;  // AddrEdit
};

// Sets the controls the options name, as an operator would, with their click handlers; a
// spin edit takes a value outside its range as the nearest end, and says so on err. Returns
// the exit status when an option cannot apply to the chip.
std::optional<int> ApplyControlOptions(app::Host& host, const ControlOptions& options,
                                       std::string_view chip, std::ostream& err);

// The options of the controls, on the verbs that collect the settings; the serial numbers'
// apart, for the verbs that make a job the units keep.
void AddControlOptions(CLI::App& sub, ControlOptions& controls);
void AddSerialNumberOptions(CLI::App& sub, ControlOptions& controls);

}  // namespace px800::cli

#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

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
};

// The commands that talk to the units: ports, search, the chip operations and the service
// reads. Each searches first, starts the operation through the Host's command, and ends
// when every started channel is idle again (or the time is up).
struct OperationOptions {
  std::string Command;  // ports, search, auto, program, verify, erase, blank-check,
                        // write-option-bytes, download, read-chip-id, read-memory,
                        // read-option-bytes, read-address
  std::string AppDir;   // ConfigKpg.ini's folder
  bool Json = false;
  double TimeoutSeconds = 600;
  double SearchTimeoutSeconds = 3;
  std::string Chip;           // a chip menu entry
  std::string File;           // the object file, for commands that need an image
  std::uint32_t Offset = 0;   // a binary file's place from the start of flash
  bool KeepGoing = false;     // go on after a bad line of the file, as the window's OK does
  bool Strict = false;        // data of the file that misses the chip ends the command
  bool AllowMissing = false;  // listed units that never answer do not fail the run
  int Channel = 1;            // the service reads' channel
  std::string Out;            // read-memory's file
  std::uint32_t ReadAddress = 0;
  std::uint32_t ReadCount = 16;
  bool ContinueOnDifference = false;
  std::string OptionBytesFile;  // an option-byte file for the image sent
  std::string RecordFile;       // the production record's file instead of the day's
  bool NoRecord = false;        // no production record
  ControlOptions Controls;
  std::string SysfsRoot = "/sys";
};

int RunOperation(const OperationOptions& options, std::ostream& out, std::ostream& err);

// The application folder: --app-dir, else $PX800_HOME, else the executable's folder.
std::string ResolveAppDir(const std::string& option);

}  // namespace px800::cli

#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace px800::cli {

// upgrade: the search, the firmware upgrade of every unit that needs it (or of every unit with
// Force), the search again, and what each unit says it runs now.
struct UpgradeOptions {
  std::string AppDir;
  bool Json = false;
  double TimeoutSeconds = 600;
  double SearchTimeoutSeconds = 3;
  std::string Firmware;  // a firmware file instead of the app folder's PX800LTR.FWR
  bool Force = false;
  bool AllowMissing = false;
  std::string SysfsRoot = "/sys";
};
int RunUpgrade(const UpgradeOptions& options, std::ostream& out, std::ostream& err);

// offline-start: every listed unit restarted into its stand-alone work.
// watch: the progress of units working by themselves, their good and failed chips counted.
struct StandAloneOptions {
  std::string AppDir;
  bool Json = false;
  double Seconds = 0;            // watch: stop after this long (0: until interrupted)
  std::uint32_t UntilCount = 0;  // watch: stop after this many chips (0: no limit)
  bool Restart = false;          // watch: restart the units first, as offline-start does
  std::string RecordFile;
  bool NoRecord = false;
  std::string SysfsRoot = "/sys";
};
int RunOfflineStart(const StandAloneOptions& options, std::ostream& out, std::ostream& err);
int RunWatch(const StandAloneOptions& options, std::ostream& out, std::ostream& err);

// run-project: the window's command-line run. Start-up with the project file (and "OFF"), the
// search, the download to every unit once all have answered, then the restart into stand-alone
// work, or with "OFF" the result file ResDW.Txt and the end.
struct RunProjectOptions {
  std::string AppDir;
  bool Json = false;
  double TimeoutSeconds = 600;
  double AnswerWaitSeconds = 30;
  std::string Project;
  std::string Off;                // the second parameter, as typed
  std::string ExpectFingerprint;  // the project's job must have it, or nothing starts
  std::string RecordFile;
  bool NoRecord = false;
  std::string SysfsRoot = "/sys";
};
int RunCommandLineProject(const RunProjectOptions& options, std::ostream& out, std::ostream& err);

}  // namespace px800::cli

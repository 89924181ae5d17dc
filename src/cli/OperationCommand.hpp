#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ControlOptions.hpp"

namespace px800::cli {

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
  std::string Project;        // a project file instead of the chip and the file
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
  std::vector<int> Channels;             // only these channels (empty: every listed one)
  std::string ExpectFingerprint;         // the job must have this fingerprint, or nothing starts
  bool Events = false;                   // one JSON object per line as things happen
  std::string SnRule;                    // a serial-number rule instead of the project's
  std::optional<std::uint32_t> SnBlock;  // chips per unit in a download
  bool SnReuseFailed = false;            // a failed chip's number is returned when in doubt
};

int RunOperation(const OperationOptions& options, std::ostream& out, std::ostream& err);

// The application folder (--app-dir, else $PX800_HOME, else the executable's folder),
// checked to be a folder; nothing, with the reason on err, when it is not.
std::optional<std::string> UsableAppDir(const std::string& option, std::ostream& err);

}  // namespace px800::cli

#pragma once

#include <ostream>
#include <string>

#include "cli/ControlOptions.hpp"

namespace px800::cli {

// px800-cli project save OUT.pvn --chip NAME --file OBJFILE [settings] [--option-bytes FILE]:
// a job saved as the window's "Save to Project File" does. With --from JOB.pvn instead of
// --chip, the new job has that project's chip and settings and the file's data, as the window
// gives after loading the project and then the file.
// px800-cli project show FILE: what a project holds, and whether it checks out.
struct ProjectOptions {
  std::string Action;  // save or show
  std::string Path;    // the project file
  std::string Chip;
  std::string From;  // a project whose chip and settings the saved job keeps
  std::string File;
  std::uint32_t Offset = 0;  // a binary file's place from the start of flash
  bool KeepGoing = false;
  bool Strict = false;
  std::string OptionBytesFile;
  std::string SnRule;  // the serial-number rule saved beside the project
  ControlOptions Controls;
  bool Json = false;
};

int RunProject(const ProjectOptions& options, std::ostream& out, std::ostream& err);

}  // namespace px800::cli

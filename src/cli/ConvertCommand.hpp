#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/Host.hpp"

namespace px800::cli {

// px800-cli convert IN OUT: loads an object file into a flash image as the window would,
// prints the lines the window logs, and writes the loaded range in another format. OUT "-"
// is the standard output (the lines then go to the error stream).
struct ConvertOptions {
  std::string In;
  std::string Out;
  std::uint32_t Base = 0x08000000;    // where the flash image starts
  std::uint32_t SizeKB = 1024;        // the flash size
  std::optional<std::string> Format;  // bin, hex or srec; else from OUT's extension
  std::uint32_t Offset = 0;           // a binary input's place from the start of flash
  bool KeepGoing = false;             // go on after a bad line
  bool Strict = false;                // data outside the flash is an error
  bool Json = false;                  // one JSON document instead of the lines
  // Flush OUT to the disk before ending. A converted file can be made again from its source, so
  // by default it is only written whole (renamed into place), not flushed.
  bool Sync = false;
};

// Data lines go to out, diagnostics to err. Returns the process exit status.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err);

}  // namespace px800::cli

#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/Host.hpp"

namespace px800::cli {

// px800-cli convert IN OUT: loads an object file into a flash image as the window would,
// prints the lines the window logs, and writes the loaded range in another format.
struct ConvertOptions {
  std::string In;
  std::string Out;
  std::uint32_t Base = 0x08000000;    // where the flash image starts
  std::uint32_t SizeKB = 1024;        // the flash size
  std::optional<std::string> Format;  // bin, hex or srec; else from OUT's extension
  std::uint32_t Offset = 0;           // a binary input's place from the start of flash
  bool KeepGoing = false;             // go on after a bad line
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadLine = 2;

// Data lines go to out, diagnostics to err. Returns the process exit status.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err);

// The format a file is written in, by its extension: .bin, .hex, .s19/.srec/.mot.
std::optional<app::FileFormat> FormatByExtension(const std::string& path);

}  // namespace px800::cli

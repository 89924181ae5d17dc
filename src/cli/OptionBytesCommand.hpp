#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace px800::cli {

// px800-cli option-bytes show [--chip NAME] [--file OBFILE]: the option-byte image of a chip
// (its family's defaults, or a file's), as the window lists it, with its level and sums.
// px800-cli option-bytes convert IN OUT: an option-byte file in another format.
struct OptionBytesOptions {
  std::string Action;  // show or convert
  std::string Chip;    // a chip menu entry; none: the image of the window's start
  std::string File;    // show: an option-byte file
  std::string In;
  std::string Out;
  std::optional<std::string> Format;  // bin, hex or srec; else OUT's extension
  bool Json = false;
};

int RunOptionBytes(const OptionBytesOptions& options, std::ostream& out, std::ostream& err);

}  // namespace px800::cli

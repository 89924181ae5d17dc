#pragma once

#include <optional>
#include <string>

#include "app/FileFormat.hpp"

namespace px800::cli {

// bin, hex or srec, in any case.
std::optional<app::FileFormat> FormatByName(const std::string& name);
// The format a file is written in, by its extension: .bin, .hex, .s19/.srec/.mot.
std::optional<app::FileFormat> FormatByExtension(const std::string& path);
// --format when given, else OUT's extension; says on err why neither serves.
std::optional<app::FileFormat> OutputFormat(const std::optional<std::string>& format,
                                            const std::string& out, std::ostream& err);
const char* FormatName(app::FileFormat format);

}  // namespace px800::cli

/*
 * Turns a format name or an output path's extension into an app::FileFormat, and a FileFormat into
 * the name shown to a user. OutputFormat picks the source: an explicit name when one is given,
 * otherwise the path's extension through data::ObjectKindOf. When neither gives a format it writes
 * the reason on err and returns nothing.
 */
#include "cli/FileFormats.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>

#include <fmt/format.h>

#include "data/ObjectKind.hpp"

namespace px800::cli {
namespace {

// Each char goes through unsigned char because std::tolower is undefined for negative values, so
// "HEX" and "Hex" both match "hex".
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<app::FileFormat> FormatByName(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "bin") return app::FileFormat::Bin;
  if (n == "hex") return app::FileFormat::Hex;
  if (n == "srec") return app::FileFormat::Srec;
  return std::nullopt;
}

std::optional<app::FileFormat> FormatByExtension(const std::string& path) {
  switch (data::ObjectKindOf(path)) {
    case data::ObjectKind::Bin:
      return app::FileFormat::Bin;
    case data::ObjectKind::Hex:
      return app::FileFormat::Hex;
    case data::ObjectKind::Srec:
      return app::FileFormat::Srec;
    case data::ObjectKind::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<app::FileFormat> OutputFormat(const std::optional<std::string>& format,
                                            const std::string& out, std::ostream& err) {
  // A given name wins outright: with "--format bin" and an out path ending in .hex, the file is
  // written as binary and the extension is never looked at.
  const std::optional<app::FileFormat> chosen =
      format ? FormatByName(*format) : FormatByExtension(out);
  if (!chosen) {
    // The message matches the source that was tried: either the unknown name, or the path whose
    // extension gave no format.
    err << (format ? fmt::format("Unknown format \"{}\": use bin, hex or srec.\n", *format)
                   : fmt::format("Cannot tell the format of \"{}\" from its extension "
                                 "(.bin, .hex, .s19, .s28, .s37, .srec, .mot): use --format.\n",
                                 out));
  }
  return chosen;
}

const char* FormatName(app::FileFormat format) {
  switch (format) {
    case app::FileFormat::Bin:
      return "binary";
    case app::FileFormat::Hex:
      return "Intel HEX";
    case app::FileFormat::Srec:
      return "S-record";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

}  // namespace px800::cli

#include "cli/ConvertCommand.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "cli/CliUi.hpp"

namespace px800::cli {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<app::FileFormat> FormatByName(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "bin") return app::FileFormat::Bin;
  if (n == "hex") return app::FileFormat::Hex;
  if (n == "srec") return app::FileFormat::Srec;
  return std::nullopt;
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
  return "";
}

// Converting files talks to no unit.
class NoPorts : public link::Transport {
 public:
  bool SendData(int, std::span<const std::uint8_t>) override { return false; }
};

}  // namespace

std::optional<app::FileFormat> FormatByExtension(const std::string& path) {
  const std::string e = Lower(std::filesystem::path(path).extension().string());
  if (e == ".bin") return app::FileFormat::Bin;
  if (e == ".hex") return app::FileFormat::Hex;
  if (e == ".s19" || e == ".srec" || e == ".mot") return app::FileFormat::Srec;
  return std::nullopt;
}

int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  const std::optional<app::FileFormat> format =
      options.Format ? FormatByName(*options.Format) : FormatByExtension(options.Out);
  if (!format) {
    err << (options.Format
                ? fmt::format("Unknown format \"{}\": use bin, hex or srec.\n", *options.Format)
                : fmt::format("Cannot tell the format of \"{}\" from its extension "
                              "(.bin, .hex, .s19, .srec, .mot): use --format.\n",
                              options.Out));
    return kExitFailed;
  }
  if (options.SizeKB < 4 || options.SizeKB > 4096) {
    err << fmt::format("--size-kb {} is outside 4..4096.\n", options.SizeKB);
    return kExitFailed;
  }
  if (std::uint64_t{options.Base} + options.SizeKB * 1024ull > 0x100000000ull) {
    err << fmt::format("Flash at 0x{:08X} of {} KiB runs past the 32-bit address space.\n",
                       options.Base, options.SizeKB);
    return kExitFailed;
  }

  const app::SystemClock clock;
  CliUi ui(err, options.KeepGoing, options.Offset);
  NoPorts ports;
  link::SeededRandom random(std::random_device{}());
  app::Host host(clock, ui, ports, random);
  host.View().memo.Changed.Connect([&](const view::InfoMemo::Change& change) {
    if (change.What == view::InfoMemo::Change::Kind::Appended) {
      out << host.View().memo.Lines()[change.Index] << '\n';
    }
  });
  host.SelectFlashRange(options.Base, static_cast<std::uint16_t>(options.SizeKB));

  host.FileOpenBtnClick(options.In);
  if (ui.Failed()) return kExitFailed;
  if (host.LastLoadStopped()) {
    err << fmt::format("Stopped at a bad line of \"{}\"; nothing was written.\n", options.In);
    return kExitBadLine;
  }
  if (!host.FileSaveBtnClick(options.Out, *format)) return kExitFailed;
  out << fmt::format("Wrote \"{}\": 0x{:08X}..0x{:08X} as {}.\n", options.Out,
                     host.Target().FlashStart, host.Target().FlashEnd, FormatName(*format));
  return kExitOk;
}

}  // namespace px800::cli

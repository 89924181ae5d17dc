#include "cli/ConvertCommand.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "cli/CliUi.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/LoadForCommand.hpp"
#include "cli/Report.hpp"
#include "data/ObjectFiles.hpp"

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
  const bool toStdout = options.Out == "-";
  const std::optional<app::FileFormat> format =
      options.Format ? FormatByName(*options.Format) : FormatByExtension(options.Out);
  if (!format) {
    err << (options.Format
                ? fmt::format("Unknown format \"{}\": use bin, hex or srec.\n", *options.Format)
                : fmt::format("Cannot tell the format of \"{}\" from its extension "
                              "(.bin, .hex, .s19, .srec, .mot): use --format.\n",
                              options.Out));
    return kExitUsage;
  }
  if (toStdout && options.Json) {
    err << "--json and OUT \"-\" would both write to the standard output.\n";
    return kExitUsage;
  }
  if (options.SizeKB < 4 || options.SizeKB > 4096) {
    err << fmt::format("--size-kb {} is outside 4..4096.\n", options.SizeKB);
    return kExitUsage;
  }
  if (std::uint64_t{options.Base} + options.SizeKB * 1024ull > 0x100000000ull) {
    err << fmt::format("Flash at 0x{:08X} of {} KiB runs past the 32-bit address space.\n",
                       options.Base, options.SizeKB);
    return kExitUsage;
  }

  // The lines the window logs go where the data does not.
  std::ostream& lines = toStdout ? err : out;
  const app::SystemClock clock;
  CliUi ui(err, options.KeepGoing, options.Offset);
  NoPorts ports;
  link::SeededRandom random(std::random_device{}());
  app::Host host(clock, ui, ports, random);
  host.View().memo.Changed.Connect([&](const view::InfoMemo::Change& change) {
    if (change.What == view::InfoMemo::Change::Kind::Appended && !options.Json) {
      lines << host.View().memo.Lines()[change.Index] << '\n';
    }
  });
  host.SelectFlashRange(options.Base, static_cast<std::uint16_t>(options.SizeKB));

  if (const auto status =
          LoadForCommand(host, ui, options.In, options.Strict, "nothing was written", err)) {
    const app::LoadReport& load = host.LastLoad();
    if (!load.Loaded && !load.Stopped && load.First <= load.Last) {
      err << fmt::format("hint: --base sets where the flash starts (0x{:08X} now).\n",
                         options.Base);
    }
    return *status;
  }
  const std::string written =
      toStdout ? std::string("the standard output") : fmt::format("\"{}\"", options.Out);
  const app::LoadReport& load = host.LastLoad();
  if (load.OptionWindowBytes > 0) {
    err << fmt::format(
        "warning: {} bytes of the option-byte window 0x{:08X}..0x{:08X} were loaded as option "
        "bytes and are not in {}, which holds the flash image only.\n",
        load.OptionWindowBytes, host.Target().OptionByteAddress,
        host.Target().OptionByteAddress + data::kOptionByteWindow - 1, written);
  }
  if (toStdout) {
    host.WriteFlashImage(*format, [&out](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    out.flush();
    if (!out) {
      err << "Cannot write to the standard output.\n";
      return kExitUsage;
    }
  } else if (!host.FileSaveBtnClick(options.Out, *format)) {
    return kExitUsage;
  }
  const std::string summary =
      fmt::format("Wrote {}: 0x{:08X}..0x{:08X} as {}.", written, host.Target().FlashStart,
                  host.Target().FlashEnd, FormatName(*format));
  if (options.Json) {
    out << nlohmann::json{{"command", "convert"},
                          {"in", options.In},
                          {"out", options.Out},
                          {"format", FormatName(*format)},
                          {"image", ImageJson(host)}}
               .dump(2)
        << '\n';
  } else {
    lines << summary << '\n';
  }
  return kExitOk;
}

}  // namespace px800::cli

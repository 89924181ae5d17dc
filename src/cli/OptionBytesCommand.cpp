/*
 * Shows an option-byte image with its protection level and sums, or rewrites an option-byte file
 * in another format, working on the Host held by an OfflineHost. RunOptionBytes first selects
 * --chip through the chip menu when one is given. It then hands over to Convert, or loads the
 * optional --file and calls Show. OptionBytesVerb declares the show and convert subcommands over
 * one shared OptionBytesOptions and sets Action from whichever of them was parsed.
 */
#include "cli/OptionBytesCommand.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/ExitStatus.hpp"
#include "cli/FileFormats.hpp"
#include "cli/LoadForCommand.hpp"
#include "cli/OfflineHost.hpp"
#include "cli/Report.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"
#include "data/ChipSelection.hpp"
#include "optionbytes/OptionBytes.hpp"

namespace px800::cli {
namespace {

// LevelOf's result is used directly as the index, so its values 0, 1 and 2 name L0, L1 and L2.
constexpr std::array<const char*, 3> kLevelNames{"L0", "L1", "L2"};

// Shows whatever image the host holds at the moment: the chip family's defaults after
// ChipMenuClick, or a loaded file's bytes. The text form prints the setting line, the buffer line
// and one summary line. JSON carries the same values plus the chip, the count and the whole image.
int Show(const OptionBytesOptions& options, app::Host& host, std::ostream& out) {
  const optionbytes::Image& image = host.Images().OptionByteImage;
  const data::TargetInfo& target = host.Target();
  const optionbytes::Layout layout = optionbytes::LayoutOf(target);
  const char* level = kLevelNames[static_cast<std::size_t>(optionbytes::LevelOf(image, layout))];
  const optionbytes::Sums sums = optionbytes::ComputeOptionByteChecksum(image);
  const std::string setting = optionbytes::SettingLine(image);
  // The buffer line is cut to the chip's OptionByteCount, while the sums and the image cover the
  // whole image.
  const std::string buffer = optionbytes::BufferLine(image, target.OptionByteCount);
  if (options.Json) {
    out << nlohmann::json{{"command", "option-bytes show"},
                          {"chip", target.ChipName},
                          {"option_byte_count", target.OptionByteCount},
                          {"setting", setting},
                          {"buffer", buffer},
                          {"level", level},
                          {"level_bytes", optionbytes::LevelBytes(image, layout)},
                          {"sum", fmt::format("0x{:04X}", sums.Sum)},
                          {"checksum", fmt::format("0x{:04X}", sums.Checksum)},
                          {"image", HexBytes(image)}}
               .dump(2)
        << '\n';
  } else {
    out << setting << '\n'
        << buffer << '\n'
        << fmt::format("Level {} ({}), sum 0x{:04X}, checksum 0x{:04X}\n", level,
                       optionbytes::LevelBytes(image, layout), sums.Sum, sums.Checksum);
  }
  return kExitOk;
}

// The output format is decided before IN is read, so a bad --format or OUT extension fails with a
// usage status before any file is touched.
int Convert(const OptionBytesOptions& options, OfflineHost& offline, std::ostream& out,
            std::ostream& err) {
  app::Host& host = offline.Host();
  const std::optional<app::FileFormat> format = OutputFormat(options.Format, options.Out, err);
  if (!format) return kExitUsage;
  if (const auto status =
          LoadOptionBytesForCommand(host, options.In, false, "nothing was written", err)) {
    return *status;
  }
  // A failed save returns the usage status with no message written here.
  if (!host.SaveOptionByte1Click(options.Out, *format)) return kExitUsage;
  if (options.Json) {
    out << nlohmann::json{{"command", "option-bytes convert"},
                          {"in", options.In},
                          {"out", options.Out},
                          {"format", FormatName(*format)},
                          {"image", HexBytes(host.Images().OptionByteImage)}}
               .dump(2)
        << '\n';
  } else {
    out << fmt::format("Wrote \"{}\": the 128 option bytes as {}.\n", options.Out,
                       FormatName(*format));
  }
  return kExitOk;
}

}  // namespace

// Chip selection comes before the action, so convert also starts from the chosen chip's layout
// when --chip is given.
int RunOptionBytes(const OptionBytesOptions& options, std::ostream& out, std::ostream& err) {
  OfflineHost offline(err);
  app::Host& host = offline.Host();
  if (!options.Chip.empty()) {
    const auto& entries = data::kChipMenuEntries;
    // Only an exact menu entry is accepted, and the error lists every entry. For example, a
    // misspelt name stops the run before anything is loaded.
    if (std::find(entries.begin(), entries.end(), options.Chip) == entries.end()) {
      err << fmt::format("--chip must name a chip of the menu: {}\n", fmt::join(entries, ", "));
      return kExitUsage;
    }
    host.ChipMenuClick(options.Chip);
  }
  if (options.Action == "convert") return Convert(options, offline, out, err);
  // Without --file, show prints the image the host already has: the chip's defaults, or the image
  // the window starts with.
  if (!options.File.empty()) {
    if (const auto status =
            LoadOptionBytesForCommand(host, options.File, false, "nothing is shown", err)) {
      return *status;
    }
  }
  return Show(options, host, out);
}

namespace {

class OptionBytesVerb final : public Verb {
 public:
  OptionBytesVerb()
      : Verb("option-bytes", "Show or convert option-byte images (needs show or convert)") {}

  void Declare(CLI::App& sub) override {
    // Exactly one of show and convert must follow, so Action below is always one of the two.
    sub.require_subcommand(1);
    CLI::App* show =
        sub.add_subcommand("show", "The option bytes of a chip, its family's defaults or a file's");
    show->add_option("--chip", options_.Chip, kChipHelp);
    show->add_option("--file", options_.File, "Option-byte file (.bin, .hex, .s19)");
    CLI::App* convert =
        sub.add_subcommand("convert", "Write an option-byte file in another format");
    convert->add_option("IN", options_.In, "Option-byte file to read (.bin, .hex, .s19)")
        ->required();
    convert->add_option("OUT", options_.Out, "File to write")->required();
    convert->add_option("--format", format_, kFormatHelp);
    // Action is "convert" whenever show was not parsed. Format is only set when --format was
    // given, so otherwise it stays empty and OUT's extension decides.
    sub.final_callback([this, show] {
      options_.Action = show->parsed() ? "show" : "convert";
      if (!format_.empty()) options_.Format = format_;
    });
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // Only --json is taken from the global options. The timeouts and the app folder play no part
    // here.
    options_.Json = global.Json;
    return RunOptionBytes(options_, out, err);
  }

 private:
  OptionBytesOptions options_;
  std::string format_;
};

}  // namespace

std::unique_ptr<Verb> MakeOptionBytesVerb() {
  return std::make_unique<OptionBytesVerb>();
}

}  // namespace px800::cli

/*
 * Saves a job (chip, object file, control settings, option bytes and serial-number rule) as a
 * project file, or shows what a project file holds, on an OfflineHost's Host in command-line mode.
 * Save builds the job in a fixed order and writes only when every earlier step succeeded. Any
 * failure returns its status with nothing saved. Show loads the project and rereads its raw bytes
 * for the stored job header. It then prints one JSON document, or the same keys as flat lines.
 * ProjectVerb maps the save and show subcommands onto one ProjectOptions.
 */
#include "cli/ProjectCommand.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/ProjectRule.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/LoadForCommand.hpp"
#include "cli/OfflineHost.hpp"
#include "cli/Report.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"
#include "data/ChipSelection.hpp"
#include "data/FileIo.hpp"
#include "data/ProjectFile.hpp"

namespace px800::cli {
namespace {

// Pads to at least four hex digits, e.g. 255 gives 0x00FF. A value above 0xFFFF prints all of its
// digits.
std::string Hex16(std::uint32_t value) {
  return fmt::format("0x{:04X}", value);
}

int Save(const ProjectOptions& options, OfflineHost& offline, std::ostream& out,
         std::ostream& err) {
  app::Host& host = offline.Host();
  const auto& entries = data::kChipMenuEntries;
  // Set before any project is loaded, so the load runs in command-line mode.
  host.Projects().CommandLineMode = true;
  // --from and --chip exclude each other. --from takes the chip and settings from a project, even
  // a chip the menu lacks. Otherwise --chip must be an exact menu entry.
  if (!options.From.empty()) {
    if (const app::ActionResult loaded = host.LoadProject(options.From); !loaded) {
      err << fmt::format("{}: {}: nothing was saved.\n", options.From, loaded.Text());
      return ExitStatusOf(loaded);
    }
  } else if (std::find(entries.begin(), entries.end(), options.Chip) == entries.end()) {
    err << fmt::format("--chip must name a chip of the menu ({}), or --from a project\n",
                       fmt::join(entries, ", "));
    return kExitUsage;
  } else {
    host.ChipMenuClick(options.Chip);
  }
  // The object file is loaded only after the chip step succeeded, using the KeepGoing and Offset
  // handed to the OfflineHost.
  if (const auto status =
          LoadForCommand(host, options.File, options.Strict, "nothing was saved", err)) {
    return *status;
  }
  // The chip is read back from the host, so with --from it is the loaded project's chip, not
  // --chip.
  const std::string chip = host.Target().ChipName;
  if (const auto status = ApplyControlOptions(host, options.Controls, chip, err)) {
    return *status;
  }
  if (!options.OptionBytesFile.empty()) {
    if (const auto status = LoadOptionBytesForCommand(host, options.OptionBytesFile, true,
                                                      "nothing was saved", err)) {
      return *status;
    }
  }
  // Only a given rule replaces the one the host already has, e.g. one brought in by --from.
  if (!options.SnRule.empty()) {
    if (const app::ActionResult used = host.SetSerialRule(options.SnRule); !used) {
      return ExitStatusOf(used);  // its box is on err
    }
  }
  if (const app::ActionResult saved = host.SavetoProjectFile1Click(options.Path); !saved) {
    // A box (a setting out of range) is on err already; a file that could not be written is
    // said in the log only, unattended.
    if (saved.Reason() == app::ActionResult::Why::NotWritten) err << saved.Text() << '\n';
    // Every failure to save ends with the usage status, whatever the reason.
    return kExitUsage;
  }
  out << fmt::format("Created Project File : {}\n", options.Path);
  // Printed when the host holds a rule, either from --sn-rule or from the --from project. The line
  // names the file beside the project.
  if (host.Serials().Rule()) {
    out << fmt::format("Serial-number rule: {}\n", app::RuleBesideProject(options.Path).string());
  }
  return kExitOk;
}

// Every setting the project carries, as its job header holds it.
nlohmann::json Settings(app::Host& host) {
  const data::TargetInfo& t = host.Target();
  const data::JobSettings& s = host.Job();
  return {{"prog_model", t.ProgModel},
          {"chip_family", fmt::format("0x{:02X}", t.ChipFamily)},
          {"chip_sub_type", fmt::format("0x{:02X}", t.ChipSubType)},
          {"auto_detect", s.AutoDetect},
          {"pass_through_word", Hex16(s.PassThroughWord)},
          {"used_flash_kb", s.UsedFlashKB},
          {"flash_size_copy", s.FlashSizeCopy},
          {"block_size", s.BlockSize},
          {"job_flags",
           {fmt::format("0x{:02X}", s.JobFlags1), fmt::format("0x{:02X}", s.JobFlags2),
            fmt::format("0x{:02X}", s.JobFlags3), fmt::format("0x{:02X}", s.JobFlags4),
            fmt::format("0x{:02X}", s.JobFlags5), fmt::format("0x{:02X}", s.JobFlags6)}},
          {"power_up_delay_ms", s.PowerUpDelay * 10},
          {"reset_delay_ms", s.ResetDelay * 10},
          {"insert_delay_ms", s.InsertDelay * 30},
          {"remove_delay_ms", s.RemoveDelay * 30},
          {"run_time_ms", s.RunTime * 10},
          {"option_byte_count", t.OptionByteCount},
          {"pass_through_byte", fmt::format("0x{:02X}", s.PassThroughByte)},
          {"serial_numbers", s.SnEnabled},
          {"sn_step", s.SnStep},
          {"sn_address", Hex32(s.SnAddress)},
          {"sn_start", Hex32(s.SnStart)},
          {"count_limit_on", s.CountLimitOn},
          {"count_limit", s.CountLimit}};
}

// A failed load prints its result on out, as JSON or text, and again on err with the path, then
// exits with the usage status.
int Show(const ProjectOptions& options, OfflineHost& offline, std::ostream& out,
         std::ostream& err) {
  app::Host& host = offline.Host();
  host.Projects().CommandLineMode = true;
  const app::ActionResult loaded = host.LoadProject(options.Path);
  const std::string& result = loaded.Text();
  if (!loaded) {
    if (options.Json) {
      out << nlohmann::json{{"command", "project show"}, {"file", options.Path}, {"result", result}}
                 .dump(2)
          << '\n';
    } else {
      out << result << '\n';
    }
    err << fmt::format("{}: {}\n", options.Path, result);
    return kExitUsage;
  }
  // The job header as stored, for a comparison with what a unit received.
  data::FileContents contents;
  std::string error;
  // The file is read a second time only to get its raw bytes for the stored job header. The host's
  // loaded values come from LoadProject.
  data::ReadWholeFile(options.Path, contents, error);
  const data::ProjectRead read = data::ReadProject(contents.Bytes());
  const data::TargetInfo& t = host.Target();
  const data::JobSettings& s = host.Job();
  nlohmann::json document{{"command", "project show"},
                          {"file", options.Path},
                          {"result", result},
                          {"model", t.ModelName},
                          {"chip", t.ChipName},
                          {"fingerprint", host.Fingerprint().Text()},
                          {"product", t.ProductName},
                          {"flash_size_kb", t.FlashSizeKB},
                          {"flash_start", Hex32(t.FlashStart)},
                          {"flash_end", Hex32(t.FlashEnd)},
                          {"eep_size", t.EepSize},
                          {"eep_start", Hex32(t.EepStart)},
                          {"option_byte_address", Hex32(t.OptionByteAddress)},
                          {"has_otp", t.HasOtp},
                          {"settings", Settings(host)},
                          {"checksums",
                           {{"file_sum", Hex32(s.FileSum)},
                            {"chip_sum", Hex32(s.ChipSum)},
                            {"chip_checksum", Hex16(s.ChipChecksum())},
                            {"flash_crc", Hex16(s.FlashCrc)},
                            {"otp_sum", Hex16(s.OtpSum)},
                            {"otp_crc", Hex16(s.OtpCrc)},
                            {"option_byte_sum", Hex16(s.OptionByteSum)},
                            {"option_byte_checksum", Hex16(s.OptionByteChecksum)}}},
                          {"file_first", Hex32(s.FileFirst)},
                          {"file_last", Hex32(s.FileLast)},
                          {"option_bytes", HexBytes(host.Images().OptionByteImage)},
                          {"job_header", HexBytes(std::span(read.Contents.Config).first(512))}};
  // The rule appears only when the project has one. Each field reads like "SN @0x00001000, 4
  // bytes", where the address is padded to eight hex digits.
  if (const data::SerialRule* rule = host.Serials().Rule()) {
    nlohmann::json fields = nlohmann::json::array();
    for (const data::RuleField& f : rule->Fields) {
      fields.push_back(fmt::format("{} @0x{:08X}, {} bytes", f.Name, f.Address, f.Width));
    }
    document["serial_rule"] = {
        {"file", host.Serials().RuleFile().string()}, {"sequence", rule->Name}, {"fields", fields}};
  }
  if (options.Json) {
    out << document.dump(2) << '\n';
    return kExitOk;
  }
  // The text form walks the same document in nlohmann's key order, which is sorted by key. Nested
  // objects are flattened one level, as checksums.file_sum. Strings print without quotes, and
  // other values as JSON, e.g. job_flags as an array.
  for (const auto& [key, value] : document.items()) {
    if (key == "job_header" || key == "command") continue;
    if (value.is_object()) {
      for (const auto& [inner, v] : value.items()) {
        out << fmt::format("{}.{}: {}\n", key, inner,
                           v.is_string() ? v.get<std::string>() : v.dump());
      }
    } else {
      out << fmt::format("{}: {}\n", key,
                         value.is_string() ? value.get<std::string>() : value.dump());
    }
  }
  return kExitOk;
}

}  // namespace

int RunProject(const ProjectOptions& options, std::ostream& out, std::ostream& err) {
  // KeepGoing and Offset only matter to save's --file load, but the host is built with them for
  // both actions.
  OfflineHost offline(err, options.KeepGoing, options.Offset);
  // Any Action other than "save" shows. The verb only ever sets "save" or "show".
  return options.Action == "save" ? Save(options, offline, out, err)
                                  : Show(options, offline, out, err);
}

namespace {

class ProjectVerb final : public Verb {
 public:
  ProjectVerb() : Verb("project", "Save or show a project file (needs save or show)") {}

  void Declare(CLI::App& sub) override {
    sub.require_subcommand(1);
    CLI::App* save = sub.add_subcommand(
        "save", "Save a job as a project file (needs OUT, --chip or --from, --file)");
    save->add_option("OUT", options_.Path, "The project file (.pvn) to write")->required();
    // The option is kept so that --from can be declared to exclude it.
    CLI::Option* chip = save->add_option("--chip", options_.Chip, kChipHelp);
    save->add_option("--from", options_.From,
                     "A project (.pvn) whose chip and settings the new job keeps, with --file's "
                     "data (a chip the menu does not offer)")
        ->excludes(chip);
    // Save always needs an object file, even with --from, whose own image is replaced by --file's
    // data.
    save->add_option("--file", options_.File, "Object file (.hex, .s19..., .bin)")->required();
    AddLoadOptions(*save, offset_, options_.KeepGoing, options_.Strict);
    save->add_option("--sn-rule", options_.SnRule,
                     "Serial-number rule (JSON) saved beside the project as OUT.sn.json");
    save->add_option("--option-bytes", options_.OptionBytesFile,
                     "Option-byte file (.bin, .hex, .s19) for the job");
    AddControlOptions(*save, options_.Controls);
    AddSerialNumberOptions(*save, options_.Controls);
    CLI::App* show = sub.add_subcommand("show", "What a project file holds (needs FILE)");
    show->add_option("FILE", options_.Path, kProjectFileHelp)->required();
    // The offset stays a string until parsing ends. Its default "0" gives Offset 0 when --offset
    // is not given.
    sub.final_callback([this, save] {
      options_.Action = save->parsed() ? "save" : "show";
      options_.Offset = ParseNumber(offset_, "--offset");
    });
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // Only --json is taken from the global options.
    options_.Json = global.Json;
    return RunProject(options_, out, err);
  }

 private:
  ProjectOptions options_;
  std::string offset_ = "0";
};

}  // namespace

std::unique_ptr<Verb> MakeProjectVerb() {
  return std::make_unique<ProjectVerb>();
}

}  // namespace px800::cli

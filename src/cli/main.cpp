// px800-cli: the headless front end of the PX800LTR host for scripts and line-side PCs.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <string>

#include "cli/ConvertCommand.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/OptionBytesCommand.hpp"

namespace {

// Addresses and sizes may be written in decimal or with 0x.
std::uint32_t ParseNumber(const std::string& text, const char* what) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    if (used == text.size() && value <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
  }
  throw CLI::ValidationError(what, "\"" + text + "\" is not a number from 0 to 0xFFFFFFFF");
}

int Main(int argc, char** argv) {
  CLI::App app{"Host program of the PX800LTR gang flash-MCU programmer", "px800-cli"};
  app.set_version_flag("--version", std::string("px800-cli ") + PX800_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // the global options may follow the command too
  app.footer(std::string(px800::cli::kExitStatusHelp) +
             "\n\nThe global options may stand before or after the command. "
             "`px800-cli COMMAND --help` lists a command's own options.");

  px800::cli::OperationOptions op;
  app.add_option("--app-dir", op.AppDir,
                 "Folder of ConfigKpg.ini (default: $PX800_HOME, else the program's folder)");
  app.add_flag("--json", op.Json, "Print one JSON document instead of lines and a table");
  app.add_option("--timeout", op.TimeoutSeconds,
                 "Seconds a command on the units may take in all (600)");

  px800::cli::ConvertOptions convert;
  std::string base = "0x08000000", offset = "0", sizeKB = "1024";
  std::string format;
  CLI::App* convertCommand = app.add_subcommand(
      "convert", "Load an object file into a flash image and write it again (needs IN, OUT)");
  convertCommand->add_option("IN", convert.In, "Object file to read (.hex, .s19..., .bin)")
      ->required();
  convertCommand->add_option("OUT", convert.Out, "File to write; - for the standard output")
      ->required();
  convertCommand->add_option("--base", base, "Start address of flash (default 0x08000000)");
  convertCommand->add_option("--size-kb", sizeKB, "Flash size in KiB, 4 to 4096 (default 1024)");
  convertCommand->add_option("--format", format, "Output format: bin, hex or srec");
  convertCommand->add_option("--offset", offset,
                             "Where a binary input goes, from the start of flash (default 0)");
  convertCommand->add_flag("--keep-going", convert.KeepGoing, "Go on after a bad line");
  convertCommand->add_flag("--strict", convert.Strict,
                           "Fail (exit 2) when data lies outside the flash");

  // The options of the commands that talk to the units, each where it means something.
  std::string opOffset = "0", readAddress = "0", readCount = "16";
  const auto searching = [&](CLI::App* sub) {
    sub->add_option("--search-timeout", op.SearchTimeoutSeconds,
                    "Seconds to wait for the units to answer the search (3)");
  };
  const auto everyUnit = [&](CLI::App* sub) {
    searching(sub);
    sub->add_flag("--allow-missing", op.AllowMissing,
                  "A listed unit that never answers the search does not fail the run");
  };
  const auto chip = [&](CLI::App* sub) {
    sub->add_option("--chip", op.Chip, "The chip: CMT4531KCQ6 or CMT4531EQRx")->required();
  };
  const auto image = [&](CLI::App* sub) {
    sub->add_option("--file", op.File, "Object file to program (.hex, .s19..., .bin)")->required();
    sub->add_option("--offset", opOffset, "Where a .bin file goes, from the start of flash");
    sub->add_flag("--keep-going", op.KeepGoing, "Go on after a bad line of the file");
    sub->add_flag("--strict", op.Strict,
                  "Fail (exit 2) when data of the file lies outside the chip's memory");
  };
  const auto difference = [&](CLI::App* sub) {
    sub->add_flag("--continue-on-difference", op.ContinueOnDifference,
                  "Answer Yes to verify differences (default: Abort)");
  };
  // The settings of the window's controls, on the commands that collect them.
  px800::cli::ControlOptions& controls = op.Controls;
  const auto settings = [&](CLI::App* sub) {
    sub->add_flag_callback(
        "--no-auto-detect", [&] { controls.AutoDetect = false; },
        "No automatic chip detection (\"自动芯片检测\" is on by default)");
    const auto ms = [&](const char* name, std::optional<std::int64_t>& into, const char* help) {
      sub->add_option_function<std::int64_t>(
          name, [&into](const std::int64_t& value) { into = value; }, help);
    };
    ms("--insert-delay", controls.InsertDelay,
       "MS a chip settles after it is put in: 300..1500 (510)");
    ms("--remove-delay", controls.RemoveDelay,
       "MS a chip settles after it is taken out: 300..2000 (510)");
    ms("--power-up-delay", controls.PowerUpDelay, "MS the supply settles: 10..2000 (100)");
    ms("--reset-delay", controls.ResetDelay, "MS the reset settles: 10..2000 (100)");
    sub->add_flag_callback(
        "--keep-power", [&] { controls.KeepPower = true; },
        "Leave the target supply on after programming (off by default)");
    sub->add_option_function<int>(
           "--reset-mode", [&](const int& mode) { controls.ResetMode = mode; },
           "The RESET signal after programming: 0 held low, 1 released (high impedance), 2 a reset "
           "then released (0)")
        ->check(CLI::Range(0, 2));
    sub->add_flag_callback(
        "--run-after", [&] { controls.RunAfter = true; }, "Start the chip after programming");
    ms("--run-time", controls.RunTime, "MS the chip runs with --run-and-shut: 100..2000 (500)");
    sub->add_flag_callback(
        "--run-and-shut", [&] { controls.RunAndShut = true; }, "Run the chip, then shut it");
    sub->add_flag_callback(
        "--blank-error", [&] { controls.BlankError = true; },
        "Stop with an error when a chip is not blank");
    sub->add_flag_callback(
        "--erase-direct", [&] { controls.EraseDirect = true; }, "Erase without a blank check");
    sub->add_option_function<std::string>(
           "--voltage",
           [&](const std::string& volts) { controls.Voltage = volts == "3.3" ? 0 : 1; },
           "Interface voltage: 3.3 or 5.0 (3.3)")
        ->check(CLI::IsMember({"3.3", "5.0", "5"}));
    ms("--count-limit", controls.CountLimit,
       "Stop after N chips, 0..999999999 (no limit; 0 switches it off)");
    sub->add_flag_callback(
        "--program-option-bytes", [&] { controls.ProgramOptionBytes = true; },
        "Write the option bytes at the end of Auto (on by default for a chip that has them)");
    sub->add_flag_callback(
        "--no-program-option-bytes", [&] { controls.ProgramOptionBytes = false; },
        "Do not write them");
  };
  const auto optionBytesFile = [&](CLI::App* sub) {
    sub->add_option("--option-bytes", op.OptionBytesFile,
                    "Option-byte file (.bin, .hex, .s19) for the image sent");
  };
  const auto oneChannel = [&](CLI::App* sub) {
    searching(sub);
    chip(sub);
    sub->add_option("--channel", op.Channel, "The channel to read from, 1 to 10 (default 1)")
        ->check(CLI::Range(1, 10));
  };
  const auto command = [&](const char* name, const char* help) {
    return app.add_subcommand(name, help);
  };

  command("ports", "List the ports the units are looked for on");
  everyUnit(command("search", "Find the units and print what each one says it is"));
  for (const auto& [name, help, verify] :
       {std::tuple{"auto",
                   "Blank check, erase when needed, program, verify, option bytes (needs "
                   "--chip, --file)",
                   true},
        std::tuple{"program", "Program the image (needs --chip, --file)", false},
        std::tuple{"verify", "Compare the chips with the image (needs --chip, --file)", true},
        std::tuple{"download",
                   "Download the job into the units for stand-alone work (needs --chip, --file)",
                   false}}) {
    CLI::App* sub = command(name, help);
    everyUnit(sub);
    chip(sub);
    image(sub);
    if (verify) difference(sub);
    // Program runs with the settings as the units have them; the others collect them.
    if (std::string_view(name) != "program") settings(sub);
    if (std::string_view(name) == "auto" || std::string_view(name) == "download") {
      optionBytesFile(sub);
    }
  }
  for (const auto& [name, help] :
       {std::pair{"erase", "Erase the chips (needs --chip)"},
        std::pair{"blank-check", "Check that the chips are blank (needs --chip)"},
        std::pair{"write-option-bytes", "Write the option bytes (needs --chip)"}}) {
    CLI::App* sub = command(name, help);
    everyUnit(sub);
    chip(sub);
    settings(sub);
    if (std::string_view(name) == "write-option-bytes") optionBytesFile(sub);
  }
  oneChannel(command("read-chip-id", "Read the unique ID of a chip (needs --chip)"));
  CLI::App* readOptionBytes =
      command("read-option-bytes", "Read the option bytes of a chip (needs --chip)");
  oneChannel(readOptionBytes);
  settings(readOptionBytes);
  CLI::App* readMemory =
      command("read-memory", "Read the memory of a chip into a file (needs --chip, --out)");
  oneChannel(readMemory);
  settings(readMemory);
  readMemory->add_option("--out", op.Out, "File to write (.bin, .hex, .s19)")->required();
  CLI::App* readAddressCommand =
      command("read-address", "Read COUNT bytes at ADDR from a chip (needs --chip, ADDR, COUNT)");
  oneChannel(readAddressCommand);
  readAddressCommand->add_option("ADDR", readAddress, "Address (read from a multiple of 16)")
      ->required();
  readAddressCommand->add_option("COUNT", readCount, "Bytes, 16 to 4096 in rows of 16")->required();

  px800::cli::OptionBytesOptions ob;
  std::string obFormat;
  CLI::App* optionBytes = app.add_subcommand(
      "option-bytes", "Show or convert option-byte images (needs show or convert)");
  optionBytes->require_subcommand(1);
  CLI::App* obShow = optionBytes->add_subcommand(
      "show", "The option bytes of a chip, its family's defaults or a file's");
  obShow->add_option("--chip", ob.Chip, "The chip: CMT4531KCQ6 or CMT4531EQRx");
  obShow->add_option("--file", ob.File, "Option-byte file (.bin, .hex, .s19)");
  CLI::App* obConvert =
      optionBytes->add_subcommand("convert", "Write an option-byte file in another format");
  obConvert->add_option("IN", ob.In, "Option-byte file to read (.bin, .hex, .s19)")->required();
  obConvert->add_option("OUT", ob.Out, "File to write")->required();
  obConvert->add_option("--format", obFormat, "Output format: bin, hex or srec");

  try {
    app.parse(argc, argv);
    if (optionBytes->parsed()) {
      ob.Action = obShow->parsed() ? "show" : "convert";
      ob.Json = op.Json;
      if (!obFormat.empty()) ob.Format = obFormat;
    } else if (convertCommand->parsed()) {
      convert.Base = ParseNumber(base, "--base");
      convert.SizeKB = ParseNumber(sizeKB, "--size-kb");
      convert.Offset = ParseNumber(offset, "--offset");
      convert.Json = op.Json;
      if (!format.empty()) convert.Format = format;
    } else {
      op.Command = app.get_subcommands().front()->get_name();
      op.Offset = ParseNumber(opOffset, "--offset");
      op.ReadAddress = ParseNumber(readAddress, "ADDR");
      op.ReadCount = ParseNumber(readCount, "COUNT");
    }
  } catch (const CLI::ParseError& e) {
    // Help and version end well; anything else the command line got wrong is a usage error.
    return app.exit(e) == 0 ? px800::cli::kExitOk : px800::cli::kExitUsage;
  }
  std::ios::sync_with_stdio(false);
  if (convertCommand->parsed()) return px800::cli::RunConvert(convert, std::cout, std::cerr);
  if (optionBytes->parsed()) return px800::cli::RunOptionBytes(ob, std::cout, std::cerr);
  return px800::cli::RunOperation(op, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (a pipe into head) must not end a run before its log and record
  // are written: writes to it fail instead.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "px800-cli: " << e.what() << '\n';
    return px800::cli::kExitFailed;
  }
}

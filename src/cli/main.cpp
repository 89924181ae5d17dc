// px800-cli: the headless front end of the PX800LTR host for scripts and line-side PCs.
#include <CLI/CLI.hpp>

#include <cctype>
#include <csignal>
#include <iostream>
#include <set>
#include <string>

#include "cli/ConvertCommand.hpp"
#include "cli/DoctorCommand.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/OptionBytesCommand.hpp"
#include "cli/ProjectCommand.hpp"
#include "cli/RecordCommand.hpp"
#include "cli/StationCommand.hpp"
#include "cli/UnitCommands.hpp"
#include "data/AppFolder.hpp"
#include "view/Language.hpp"

namespace {

// Addresses and sizes may be written in decimal or with 0x.
std::uint32_t ParseNumber(const std::string& text, const char* what) {
  // stoull takes a sign, and wraps a negative number round: "-1" must not become 0xFFFFFFFF.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    try {
      std::size_t used = 0;
      const unsigned long long value = std::stoull(text, &used, 0);
      if (used == text.size() && value <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
    }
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
  app.add_option("--app-dir", op.AppDir, std::string(px800::data::kAppFolderHelp));
  app.add_flag("--json", op.Json, "Print one JSON document instead of lines and a table");
  app.add_flag("--events", op.Events,
               "Commands on the units print one JSON object per line as things happen "
               "(docs/events.md), and never ask: a verify difference is Abort unless "
               "--continue-on-difference");
  app.add_option("--timeout", op.TimeoutSeconds,
                 "Seconds a command on the units may take in all (600)");
  std::string language;
  app.add_option("--lang", language,
                 "Language of the messages: zh (as the units and the window write them) or en; "
                 "default from LANGUAGE, LC_ALL, LC_MESSAGES or LANG. Logs, ResDW.Txt and "
                 "--json keep the texts as written")
      ->check(CLI::IsMember({"zh", "en"}));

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
  convertCommand->add_flag("--sync", convert.Sync,
                           "Flush OUT to the disk before ending (it is always replaced whole: an "
                           "interrupted run leaves the old file or none)");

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
    sub->add_option("--channels", op.Channels,
                    "Only these channels, as 1,3,7: the others' units get no frame")
        ->delimiter(',')
        ->check(CLI::Range(1, 10));
  };
  // The job: a chip (and its file), or a project file; and where its results are recorded.
  const auto chip = [&](CLI::App* sub) {
    sub->add_option("--chip", op.Chip, "The chip: CMT4531KCQ6 or CMT4531EQRx");
    sub->add_option("--project", op.Project,
                    "A project file (.pvn) with the chip, the image and the settings");
    sub->add_option("--record", op.RecordFile,
                    "Production record file (default: records/DAY.jsonl in the app folder)");
    sub->add_flag("--no-record", op.NoRecord, "Keep no production record");
    sub->add_option("--expect-fingerprint", op.ExpectFingerprint,
                    "HEX: start nothing (exit 2) unless the job's fingerprint is this one");
  };
  const auto image = [&](CLI::App* sub) {
    sub->add_option("--file", op.File, "Object file to program (.hex, .s19..., .bin)");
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
  const auto settingsInto = [](CLI::App* sub, px800::cli::ControlOptions& controls) {
    sub->add_flag_callback(
        "--no-auto-detect", [&] { controls.AutoDetect = false; },
        "No automatic chip detection (\"自动芯片检测\" is on by default)");
    const auto ms = [sub](const char* name, std::optional<std::int64_t>& into, const char* help) {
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
  const auto settings = [&](CLI::App* sub) { settingsInto(sub, op.Controls); };
  const auto serialNumbersInto = [](CLI::App* sub, px800::cli::ControlOptions& controls) {
    const auto text = [&](const char* name, std::optional<std::string>& into, const char* help) {
      sub->add_option_function<std::string>(
          name, [&into](const std::string& value) { into = value; }, help);
    };
    text("--sn-start", controls.SnStart, "Serial numbers on, starting at N (0x or decimal)");
    text("--sn-step", controls.SnStep, "The serial numbers' step (0x01)");
    text("--sn-address", controls.SnAddress, "Where the serial number goes (0x0000FFF0)");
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
                   "--chip and --file, or --project)",
                   true},
        std::tuple{"program", "Program the image (needs --chip and --file, or --project)", false},
        std::tuple{"verify",
                   "Compare the chips with the image (needs --chip and --file, or "
                   "--project)",
                   true},
        std::tuple{"download",
                   "Download the job into the units for stand-alone work (needs --chip and "
                   "--file, or --project)",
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
    if (std::string_view(name) == "download") serialNumbersInto(sub, op.Controls);
  }
  for (const auto& [name, help] :
       {std::pair{"erase", "Erase the chips (needs --chip or --project)"},
        std::pair{"blank-check", "Check that the chips are blank (needs --chip or --project)"},
        std::pair{"write-option-bytes", "Write the option bytes (needs --chip or --project)"}}) {
    CLI::App* sub = command(name, help);
    everyUnit(sub);
    chip(sub);
    settings(sub);
    if (std::string_view(name) == "write-option-bytes") optionBytesFile(sub);
  }
  oneChannel(command("read-chip-id", "Read the unique ID of a chip (needs --chip or --project)"));
  CLI::App* readOptionBytes =
      command("read-option-bytes", "Read the option bytes of a chip (needs --chip or --project)");
  oneChannel(readOptionBytes);
  settings(readOptionBytes);
  CLI::App* readMemory =
      command("read-memory",
              "Read the memory of a chip into a file (needs --chip or --project, and --out)");
  oneChannel(readMemory);
  settings(readMemory);
  readMemory->add_option("--out", op.Out, "File to write (.bin, .hex, .s19)")->required();
  CLI::App* readAddressCommand =
      command("read-address",
              "Read COUNT bytes at ADDR from a chip (needs --chip or --project, ADDR, COUNT)");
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

  px800::cli::ProjectOptions project;
  std::string projectOffset = "0";
  CLI::App* projectCommand =
      app.add_subcommand("project", "Save or show a project file (needs save or show)");
  projectCommand->require_subcommand(1);
  CLI::App* projectSave = projectCommand->add_subcommand(
      "save", "Save a job as a project file (needs OUT, --chip or --from, --file)");
  projectSave->add_option("OUT", project.Path, "The project file (.pvn) to write")->required();
  CLI::Option* saveChip =
      projectSave->add_option("--chip", project.Chip, "The chip: CMT4531KCQ6 or CMT4531EQRx");
  projectSave
      ->add_option("--from", project.From,
                   "A project (.pvn) whose chip and settings the new job keeps, with --file's "
                   "data (a chip the menu does not offer)")
      ->excludes(saveChip);
  projectSave->add_option("--file", project.File, "Object file (.hex, .s19..., .bin)")->required();
  projectSave->add_option("--offset", projectOffset,
                          "Where a .bin file goes, from the start of flash");
  projectSave->add_flag("--keep-going", project.KeepGoing, "Go on after a bad line of the file");
  projectSave->add_flag("--strict", project.Strict,
                        "Fail (exit 2) when data of the file lies outside the chip's memory");
  projectSave->add_option("--option-bytes", project.OptionBytesFile,
                          "Option-byte file (.bin, .hex, .s19) for the job");
  settingsInto(projectSave, project.Controls);
  serialNumbersInto(projectSave, project.Controls);
  CLI::App* projectShow =
      projectCommand->add_subcommand("show", "What a project file holds (needs FILE)");
  projectShow->add_option("FILE", project.Path, "The project file (.pvn)")->required();

  px800::cli::RecordOptions record;
  CLI::App* recordCommand =
      app.add_subcommand("record", "Summarise a production record (needs summary)");
  recordCommand->require_subcommand(1);
  CLI::App* recordSummary = recordCommand->add_subcommand(
      "summary", "Chips ok and failed per channel, the yield, the most frequent failures");
  recordSummary->add_option("FILE", record.File,
                            "A record file (default: the day's, in the app folder's records/)");

  px800::cli::DoctorOptions doctor;
  CLI::App* doctorCommand = app.add_subcommand(
      "doctor",
      "For each serial device and each port of ConfigKpg.ini: driver, USB path, whether it is "
      "there, who holds it, whether this user may open it; ModemManager, brltty and the udev "
      "rule; each problem with its fix (exit 0 when every listed port is usable)");

  px800::cli::StationOptions station;
  CLI::App* stationCommand = app.add_subcommand(
      "station", "This bench PC's station settings (needs set-password, set or show)");
  stationCommand->require_subcommand(1);
  stationCommand->add_subcommand(
      "set-password",
      "Set the engineer's password: typed twice without echo on a terminal, else one line of "
      "the standard input (echo SECRET | px800-cli station set-password)");
  CLI::App* stationSet = stationCommand->add_subcommand(
      "set", "Change the settings given (needs --operator-mode or --beep)");
  const auto onOff = [](CLI::App* sub, const char* name, std::optional<bool>& into,
                        const char* help) {
    sub->add_option_function<std::string>(
           name, [&into](const std::string& value) { into = value == "on"; }, help)
        ->check(CLI::IsMember({"on", "off"}));
  };
  onOff(stationSet, "--operator-mode", station.OperatorMode,
        "on: the window starts locked for operators, and the engineer's password unlocks it");
  onOff(stationSet, "--beep", station.BeepOnNg, "on: a beep when a chip fails");
  stationCommand->add_subcommand(
      "show", "The station settings, and whether a password is set (never the password)");

  // Firmware, stand-alone work and the window's command-line run.
  px800::cli::UpgradeOptions upgrade;
  CLI::App* upgradeCommand = command(
      "upgrade",
      "Upgrade the firmware of every unit that runs an older version than the firmware file's "
      "(or its loader), then search again and print what each unit runs");
  upgradeCommand->add_option("--firmware", upgrade.Firmware,
                             "Firmware file (default: PX800LTR.FWR in the app folder)");
  upgradeCommand->add_flag("--force", upgrade.Force, "Upgrade every unit that answers");
  upgradeCommand->add_option("--search-timeout", upgrade.SearchTimeoutSeconds,
                             "Seconds to wait for the units to answer a search (3)");
  upgradeCommand->add_flag("--allow-missing", upgrade.AllowMissing,
                           "A listed unit that never answers does not fail the run");
  px800::cli::StandAloneOptions standAlone;
  CLI::App* offlineCommand = command(
      "offline-start", "Restart every listed unit into its stand-alone work with the job it holds");
  CLI::App* watchCommand = command(
      "watch",
      "Show the progress of units working by themselves and count their good and failed chips "
      "(exit 1 when a chip failed or --until-count was not reached)");
  watchCommand->add_option("--seconds", standAlone.Seconds,
                           "Stop after this many seconds (default: at Ctrl-C)");
  watchCommand->add_option("--until-count", standAlone.UntilCount,
                           "Stop once this many chips have finished");
  watchCommand->add_option("--record", standAlone.RecordFile,
                           "Production record file (default: records/DAY.jsonl in the app folder)");
  watchCommand->add_flag("--no-record", standAlone.NoRecord, "Keep no production record");
  watchCommand->add_flag("--restart", standAlone.Restart,
                         "Restart the units into their stand-alone work first, as offline-start "
                         "does, and listen from then on: no chip is made between the two unseen");
  px800::cli::RunProjectOptions runProject;
  CLI::App* runCommand = command(
      "run-project",
      "As the window started with FILE [OFF]: search, download FILE to every unit once all "
      "have answered, restart them into their stand-alone work; with OFF, write ResDW.Txt and "
      "end instead (exit 1, and no ResDW.Txt, when a unit failed or never answered)");
  runCommand->add_option("FILE", runProject.Project, "The project file (.pvn)")->required();
  runCommand->add_option("OFF", runProject.Off, "OFF: end after the download");
  runCommand->add_option("--answer-wait", runProject.AnswerWaitSeconds,
                         "Seconds to wait for every unit to answer before saying which have "
                         "not (30); with OFF the run then fails");
  runCommand->add_option("--record", runProject.RecordFile,
                         "Production record file (default: records/DAY.jsonl in the app folder)");
  runCommand->add_flag("--no-record", runProject.NoRecord, "Keep no production record");
  runCommand->add_option("--expect-fingerprint", runProject.ExpectFingerprint,
                         "HEX: start nothing (exit 2) unless FILE's job has this fingerprint");

  try {
    app.parse(argc, argv);
    if (projectCommand->parsed()) {
      project.Action = projectSave->parsed() ? "save" : "show";
      project.Json = op.Json;
      project.Offset = ParseNumber(projectOffset, "--offset");
    } else if (recordCommand->parsed()) {
      record.AppDir = op.AppDir;
      record.Json = op.Json;
    } else if (doctorCommand->parsed()) {
      doctor.AppDir = op.AppDir;
      doctor.Json = op.Json;
    } else if (stationCommand->parsed()) {
      station.Action = stationCommand->get_subcommands().front()->get_name();
      station.AppDir = op.AppDir;
      station.Json = op.Json;
    } else if (optionBytes->parsed()) {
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
  px800::view::SetLanguage(language.empty() ? px800::view::LanguageFromEnvironment()
                                            : *px800::view::ParseLanguage(language));
  std::ios::sync_with_stdio(false);
  // The stream is what the commands on the units print; any other command would ignore it.
  static const std::set<std::string> streamed{
      "search",       "auto",        "program",           "verify",
      "download",     "erase",       "blank-check",       "write-option-bytes",
      "read-chip-id", "read-memory", "read-option-bytes", "read-address"};
  if (op.Events && !streamed.contains(op.Command)) {
    std::cerr << "px800-cli: --events goes with search, the chip operations and the service "
                 "reads (docs/events.md).\n";
    return px800::cli::kExitUsage;
  }
  if (convertCommand->parsed()) return px800::cli::RunConvert(convert, std::cout, std::cerr);
  if (optionBytes->parsed()) return px800::cli::RunOptionBytes(ob, std::cout, std::cerr);
  if (projectCommand->parsed()) return px800::cli::RunProject(project, std::cout, std::cerr);
  if (recordCommand->parsed()) {
    return px800::cli::RunRecordSummary(record, std::cout, std::cerr);
  }
  if (stationCommand->parsed()) {
    return px800::cli::RunStation(station, std::cin, std::cout, std::cerr);
  }
  if (doctorCommand->parsed()) return px800::cli::RunDoctor(doctor, std::cout, std::cerr);
  if (upgradeCommand->parsed()) {
    upgrade.AppDir = op.AppDir;
    upgrade.Json = op.Json;
    upgrade.TimeoutSeconds = op.TimeoutSeconds;
    return px800::cli::RunUpgrade(upgrade, std::cout, std::cerr);
  }
  if (offlineCommand->parsed() || watchCommand->parsed()) {
    standAlone.AppDir = op.AppDir;
    standAlone.Json = op.Json;
    return offlineCommand->parsed() ? px800::cli::RunOfflineStart(standAlone, std::cout, std::cerr)
                                    : px800::cli::RunWatch(standAlone, std::cout, std::cerr);
  }
  if (runCommand->parsed()) {
    runProject.AppDir = op.AppDir;
    runProject.Json = op.Json;
    runProject.TimeoutSeconds = op.TimeoutSeconds;
    return px800::cli::RunCommandLineProject(runProject, std::cout, std::cerr);
  }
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

// px800-sim: emulated PX800LTR programmer units on pseudo-terminals, for running the host
// without hardware.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "data/AppFolder.hpp"
#include "data/FileIo.hpp"
#include "sim/FaultOption.hpp"
#include "sim/PtyServer.hpp"
#include "wire/FirmwareFile.hpp"

namespace {

// Exit code for a command line the program cannot take; bad files, unreadable firmware and failed
// writes also return it, while an exception that reaches main gives 1.
constexpr int kExitUsage = 2;

// The ConfigKpg.ini written at start goes when the units do, unless someone has changed it.
void RemoveOwnFile(const std::string& path, const std::string& written) {
  px800::data::FileContents contents;
  std::string error;
  // The file is removed only when it reads back byte for byte as written. A failed read or any
  // edit leaves it in place.
  if (px800::data::ReadWholeFile(path, contents, error) && contents.Text() == written) {
    std::remove(path.c_str());
  }
}

// What the units hold, for a check from outside: the job header a download stored
// (unitN.job), the flash image it stored (unitN.jobflash) and the chip's flash (unitN.flash).
void Dump(px800::sim::PtyServer& server, std::size_t count, const std::string& folder) {
  // Dump runs after Stop has joined the serving thread, so the units are read here without Lock.
  for (std::size_t i = 0; i < count; ++i) {
    px800::sim::ProgrammerUnit& unit = server.Unit(i);
    // Each entry points into the unit rather than holding a copy. Unit 1's job header goes to
    // folder/unit1.job. A unit that stored no download writes an empty file.
    const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {
        {"job", &unit.Job().Header},
        {"jobflash", &unit.Job().Flash},
        {"flash", &unit.TargetChip().Flash}};
    for (const auto& [suffix, bytes] : files) {
      std::string error;
      if (!px800::data::WriteFileAtomically(
              fmt::format("{}/unit{}.{}", folder, i + 1, suffix),
              {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, error)) {
        // A failed write is reported, and the loop goes on with the remaining files and units.
        std::cerr << "px800-sim: " << error << '\n';
      }
    }
  }
}

// The firmware file a unit's upgrade must match.
std::shared_ptr<const px800::wire::Firmware> ReadFirmware(const std::string& path,
                                                          std::string& error) {
  px800::data::FileContents contents;
  if (!px800::data::ReadWholeFile(path, contents, error)) return nullptr;
  // The Firmware is shared, so each unit's copy of Config points at this one parsed file.
  auto firmware =
      std::make_shared<px800::wire::Firmware>(px800::wire::ReadFirmwareFile(contents.Bytes()));
  if (!firmware->Loaded) {
    error = fmt::format("{} is not a firmware file the units take: {}", path, firmware->Problem);
    return nullptr;
  }
  return firmware;
}

// fwpack: a firmware file of a binary, with a fresh key, table and filler.
int PackFirmware(const std::string& in, const std::string& out, const std::string& minVersion) {
  // "V2.20" passes. "2.20" fails for lacking the V, and a nine-character string fails for its
  // length.
  if (minVersion.empty() || minVersion[0] != 'V' || minVersion.size() > 8) {
    std::cerr << "px800-sim: --min-version must start with V and have at most 8 characters, as "
                 "V2.20\n";
    return kExitUsage;
  }
  px800::data::FileContents contents;
  std::string error;
  if (!px800::data::ReadWholeFile(in, contents, error)) {
    std::cerr << "px800-sim: " << error << '\n';
    return kExitUsage;
  }
  const auto firmware = contents.Bytes();
  // An empty binary, or one over kMaxFirmwareLength, is refused before anything is written.
  if (firmware.empty() || firmware.size() > px800::wire::kMaxFirmwareLength) {
    std::cerr << fmt::format("px800-sim: {} holds {} bytes; firmware is 1 to {} bytes\n", in,
                             firmware.size(), px800::wire::kMaxFirmwareLength);
    return kExitUsage;
  }
  // The filler generator keeps the low 8 bits of each engine draw. With a random_device seed, two
  // packs of the same binary differ.
  std::mt19937 engine(std::random_device{}());
  const std::string file = px800::wire::WriteFirmwareFile(
      firmware, minVersion, [&engine] { return static_cast<std::uint8_t>(engine()); });
  if (!px800::data::WriteFileAtomically(out, file, error)) {
    std::cerr << "px800-sim: " << error << '\n';
    return kExitUsage;
  }
  // The written file is parsed again only to count its blocks for the report. Its Loaded flag is
  // not checked.
  const auto check = px800::wire::ReadFirmwareFile(
      {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
  std::cout << fmt::format("{}: {} bytes of firmware in {} blocks, minimum version {}\n", out,
                           firmware.size(), check.Blocks(), minVersion);
  return 0;
}

int Main(int argc, char** argv) {
  CLI::App app{"Emulated PX800LTR programmer units on pseudo-terminals", "px800-sim"};
  int count = 4;
  std::string appDir;
  px800::sim::ProgrammerUnit::Config config;
  std::vector<std::string> faults;
  std::uint32_t baud = 0;
  app.add_option("--count", count, "Number of units, 1 to 10")->check(CLI::Range(1, 10));
  app.add_option("--app-dir", appDir,
                 "Where to write ConfigKpg.ini naming the units' ports (default: where "
                 "px800-cli and px800 look, $PX800_HOME else the user's data folder)");
  std::string language;
  app.add_option(
         "--lang", language,
         "Language, as on the other programs: zh or en (the emulator's own messages are English)")
      ->check(CLI::IsMember({"zh", "en"}));
  app.add_option("--name", config.Product, "Product name the units report (PX800XXX: loader)");
  // PX800_VERSION comes from the build; the flag prints it and ends through the ParseError path
  // below.
  app.set_version_flag("--version", std::string("px800-sim ") + PX800_VERSION);
  app.add_option("--firmware-version", config.Version,
                 "Firmware version the units report (default V2.10)");
  app.add_option("--fault", faults, std::string(px800::sim::kFaultHelp));
  app.add_option("--pace-baud", baud, "Pace the lines at this baud rate, 11 bits a byte");
  std::string firmwarePath;
  app.add_option("--firmware", firmwarePath,
                 "Firmware file (.FWR) the units take in an upgrade, and whose version they run "
                 "after it");
  std::uint32_t produceEvery = 0;
  std::uint32_t ngEvery = 0;
  app.add_option("--produce-every", produceEvery,
                 "Units restarted with a job program a chip every MS milliseconds by themselves");
  app.add_option("--ng-every", ngEvery, "Every Nth chip they program fails (0x15)");
  std::string packIn, packOut, packVersion;
  CLI::App* fwpack = app.add_subcommand(
      "fwpack", "Write a firmware file of a binary (needs IN, OUT, --min-version)");
  fwpack->add_option("IN", packIn, "The firmware, a binary file")->required();
  fwpack->add_option("OUT", packOut, "The firmware file to write (.FWR)")->required();
  fwpack
      ->add_option("--min-version", packVersion,
                   "The lowest version a unit may run, as V2.20; older units are upgraded")
      ->required();
  std::string dumpDir;
  app.add_option("--dump-dir", dumpDir,
                 "At exit, write each unit's stored job header (unitN.job), stored job flash "
                 "(unitN.jobflash) and chip flash (unitN.flash) here");
  // app.exit prints help or version text and returns 0 for them. Anything else it prints as an
  // error, and the program returns kExitUsage.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; a command line it cannot take is a usage error.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  // fwpack runs on its own: no units, ini file or signal handling are set up.
  if (fwpack->parsed()) return PackFirmware(packIn, packOut, packVersion);
  // An empty --app-dir is turned into a folder by ResolveAppDir.
  appDir = px800::data::ResolveAppDir(appDir);
  config.Baud = baud;
  if (!firmwarePath.empty()) {
    std::string error;
    config.Firmware = ReadFirmware(firmwarePath, error);
    if (!config.Firmware) {
      std::cerr << "px800-sim: " << error << '\n';
      return kExitUsage;
    }
  }

  // SIGINT and SIGTERM end the serving; they are taken here, not by a handler.
  sigset_t stop;
  // The signals are blocked before the PtyServer thread exists, so that thread inherits the mask.
  // Both signals then stay pending until sigwait below takes them.
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // PtyServer overwrites config.Seed per unit with 1 to count, so each unit's chip gets its own ID
  // whatever Seed holds here.
  px800::sim::PtyServer server(static_cast<std::size_t>(count), config);
  server.SetProduction(produceEvery, ngEvery);
  // Faults are applied before Start, when Unit may be called without Lock. fault.Unit counts from
  // 1. With --count 4, a fault for unit 5 fails with an empty error, so "no unit 5" is printed.
  for (const std::string& text : faults) {
    px800::sim::FaultOption fault;
    std::string error;
    if (!px800::sim::ParseFaultOption(text, fault, error) || fault.Unit > count ||
        !px800::sim::ApplyFault(fault.Spec, server.Unit(static_cast<std::size_t>(fault.Unit - 1)),
                                error)) {
      std::cerr << "px800-sim: "
                << (error.empty() ? "no unit " + std::to_string(fault.Unit) : error) << '\n';
      return kExitUsage;
    }
  }
  // Lines end in CRLF. With two units the file holds a [Connection] section with DEV1 and DEV2 set
  // to the two device paths.
  std::string ini = "; written by px800-sim\r\n[Connection]\r\n";
  for (int i = 0; i < count; ++i) {
    ini += fmt::format("DEV{}={}\r\n", i + 1, server.DevicePath(static_cast<std::size_t>(i)));
  }
  const std::string iniPath = appDir + "/ConfigKpg.ini";
  std::string error;
  if (!px800::data::WriteFileAtomically(iniPath, ini, error)) {
    std::cerr << "px800-sim: " << error << '\n';
    return kExitUsage;
  }
  // The ini file is written before serving starts, so a host reading it finds ports that are
  // already answered. "ready" and the unit paths follow for a script watching stdout.
  server.Start();
  std::cout << "ready\n";
  for (int i = 0; i < count; ++i) {
    std::cout << "unit " << i + 1 << ' ' << server.DevicePath(static_cast<std::size_t>(i)) << '\n';
  }
  std::cout.flush();
  int signal = 0;
  // This thread sleeps here until SIGINT or SIGTERM arrives.
  sigwait(&stop, &signal);
  if (produceEvery > 0) {
    // The last chips' reports reach a listening host before the lines go: a host reads what
    // waits in its line within milliseconds, but a line that goes loses what was not read.
    server.StopProducing();
    // After StopProducing, no new chip reports are made, and 300 ms lets pending ones reach a host
    // that is reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Stop joins the serving thread; everything after reads the units and counters with no thread
  // serving them.
  server.Stop();
  RemoveOwnFile(iniPath, ini);
  if (!dumpDir.empty()) Dump(server, static_cast<std::size_t>(count), dumpDir);
  // What crossed each line, for wire-time comparisons.
  for (int i = 0; i < count; ++i) {
    // TrafficOf takes the mutex, so it can be called here as well as while serving.
    const auto traffic = server.TrafficOf(static_cast<std::size_t>(i));
    std::cerr << fmt::format("unit {}: {} bytes from the host, {} bytes to it\n", i + 1,
                             traffic.FromHost, traffic.ToHost);
  }
  // What the units made by themselves and reported, for checking a production record.
  if (produceEvery > 0) {
    for (int i = 0; i < count; ++i) {
      const auto chips = server.ChipsReported(static_cast<std::size_t>(i));
      std::cerr << fmt::format("unit {}: {} good and {} failed chips reported\n", i + 1, chips.Good,
                               chips.Failed);
    }
  }
  return 0;
}

}  // namespace

// Exceptions such as a failed pseudo-terminal open in the PtyServer constructor end here with exit
// code 1.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "px800-sim: " << e.what() << '\n';
    return 1;
  }
}

// The verbs that talk to the units through RunOperation, each with the options that mean
// something to it.
#include <CLI/CLI.hpp>

#include "app/Commands.hpp"
#include "cli/ControlOptions.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"

namespace px800::cli {
namespace {

// Groups of options, declared in this order.
enum Group : unsigned {
  // Each group is one bit, so a verb's Groups is an OR of bits and Has tests one of them. A
  // group's options are declared only for verbs whose bit is set.
  kSearch = 1u << 0,           // --search-timeout
  kEveryUnit = 1u << 1,        // --allow-missing, --channels
  kJob = 1u << 2,              // --chip or --project, the record, --expect-fingerprint
  kOneChannel = 1u << 3,       // --channel of a service read
  kImage = 1u << 4,            // --file and how it is loaded
  kDifference = 1u << 5,       // --continue-on-difference
  kSettings = 1u << 6,         // the window's controls
  kOptionBytesFile = 1u << 7,  // --option-bytes
  kSerialNumbers = 1u << 8,    // --sn-start, --sn-step, --sn-address
  kOut = 1u << 9,              // read-memory's --out
  kAddress = 1u << 10,         // read-address's ADDR and COUNT
  kSerialRule = 1u << 11,      // --sn-rule and how its numbers are given
};
// Verbs that address every listed unit get the search timeout and the unit filter together. Ports
// has neither, with Groups 0.
constexpr unsigned kAllUnits = kSearch | kEveryUnit;
// A service read still searches, but it reads one --channel instead of taking --channels or
// --allow-missing. It needs a job so the chip is known.
constexpr unsigned kServiceRead = kSearch | kJob | kOneChannel;

// One row of kUnitVerbs. Name becomes both the subcommand and OperationOptions::Command, and
// Groups picks the options Declare adds.
struct UnitVerbInfo {
  std::string_view Name;  // a command of the table, but for ports and search
  std::string_view Help;
  unsigned Groups;
};

// kUnitVerbs is constexpr, so the command names are taken from app::NameOf at compile time.
constexpr std::string_view Named(app::Command command) {
  return app::NameOf(command);
}

// Program runs with the settings as the units have them; the other image verbs collect them.
constexpr UnitVerbInfo kUnitVerbs[] = {
    {"ports", "List the ports the units are looked for on", 0},
    {"search", "Find the units and print what each one says it is", kAllUnits},
    {Named(app::Command::Auto),
     "Blank check, erase when needed, program, verify, option bytes (needs --chip and --file, "
     "or --project)",
     kAllUnits | kJob | kImage | kDifference | kSettings | kOptionBytesFile | kSerialRule},
    {Named(app::Command::Program), "Program the image (needs --chip and --file, or --project)",
     kAllUnits | kJob | kImage | kSerialRule},
    {Named(app::Command::Verify),
     "Compare the chips with the image (needs --chip and --file, or --project)",
     kAllUnits | kJob | kImage | kDifference | kSettings | kSerialRule},
    {Named(app::Command::Download),
     "Download the job into the units for stand-alone work (needs --chip and --file, or "
     "--project)",
     kAllUnits | kJob | kImage | kSettings | kOptionBytesFile | kSerialNumbers | kSerialRule},
    {Named(app::Command::Erase), "Erase the chips (needs --chip or --project)",
     kAllUnits | kJob | kSettings},
    {Named(app::Command::BlankCheck), "Check that the chips are blank (needs --chip or --project)",
     kAllUnits | kJob | kSettings},
    {Named(app::Command::WriteOptionBytes), "Write the option bytes (needs --chip or --project)",
     kAllUnits | kJob | kSettings | kOptionBytesFile},
    {Named(app::Command::ReadChipId), "Read the unique ID of a chip (needs --chip or --project)",
     kServiceRead},
    {Named(app::Command::ReadOptionBytes),
     "Read the option bytes of a chip (needs --chip or --project)", kServiceRead | kSettings},
    {Named(app::Command::ReadMemory),
     "Read the memory of a chip into a file (needs --chip or --project, and --out)",
     kServiceRead | kSettings | kOut},
    {Named(app::Command::ReadAddress),
     "Read COUNT bytes at ADDR from a chip (needs --chip or --project, ADDR, COUNT)",
     kServiceRead | kAddress},
};

// One class serves every row. The row's Groups decides which options Declare binds into options_,
// and Run adds the global options before handing the whole set to RunOperation.
class UnitVerb final : public Verb {
 public:
  // The event stream begins with what the search found: every verb that searches has one.
  explicit UnitVerb(const UnitVerbInfo& info)
      : Verb(info.Name, info.Help, (info.Groups & kSearch) != 0), groups_(info.Groups) {}

  // Options bind straight into options_, except offset, ADDR and COUNT. Those are kept as strings
  // and turned into numbers by ParseNumber in the final callback.
  void Declare(CLI::App& sub) override {
    OperationOptions& o = options_;
    if (Has(kSearch)) {
      sub.add_option("--search-timeout", o.SearchTimeoutSeconds,
                     "Seconds to wait for the units to answer the search (3)");
    }
    if (Has(kEveryUnit)) {
      sub.add_flag("--allow-missing", o.AllowMissing,
                   "A listed unit that never answers the search does not fail the run");
      // A value like 1,3,7 is split at the commas into {1, 3, 7}, and each element is checked to
      // lie from 1 to 10.
      sub.add_option("--channels", o.Channels,
                     "Only these channels, as 1,3,7: the others' units get no frame")
          ->delimiter(',')
          ->check(CLI::Range(1, 10));
    }
    if (Has(kJob)) {
      sub.add_option("--chip", o.Chip, kChipHelp);
      sub.add_option("--project", o.Project,
                     "A project file (.pvn) with the chip, the image and the settings");
      AddRecordOptions(sub, o.RecordFile, o.NoRecord);
      sub.add_option("--expect-fingerprint", o.ExpectFingerprint,
                     "HEX: start nothing (exit 2) unless the job's fingerprint is this one");
    }
    if (Has(kOneChannel)) {
      sub.add_option("--channel", o.Channel, "The channel to read from, 1 to 10 (default 1)")
          ->check(CLI::Range(1, 10));
    }
    if (Has(kImage)) {
      sub.add_option("--file", o.File, "Object file to program (.hex, .s19..., .bin)");
      // The offset goes into offset_ as text, not into Offset, until the final callback parses it.
      AddLoadOptions(sub, offset_, o.KeepGoing, o.Strict);
    }
    if (Has(kDifference)) {
      sub.add_flag("--continue-on-difference", o.ContinueOnDifference,
                   "Answer Yes to verify differences (default: Abort)");
    }
    if (Has(kSettings)) AddControlOptions(sub, o.Controls);
    if (Has(kOptionBytesFile)) {
      sub.add_option("--option-bytes", o.OptionBytesFile,
                     "Option-byte file (.bin, .hex, .s19) for the image sent");
    }
    // The serial-number options are stored among the controls, like the window's other settings.
    if (Has(kSerialNumbers)) AddSerialNumberOptions(sub, o.Controls);
    if (Has(kSerialRule)) {
      sub.add_option("--sn-rule", o.SnRule,
                     "Serial-number rule (JSON) the chips are numbered by, instead of the "
                     "project's");
      // SnBlock stays empty unless given, so an unset block differs from any number. A given value
      // must lie from 1 to 1000000.
      sub.add_option("--sn-block", o.SnBlock,
                     "Chips each unit may make from its block of numbers in a download (1000)")
          ->check(CLI::Range(1u, 1000000u));
      sub.add_flag("--sn-reuse-failed", o.SnReuseFailed,
                   "A failed chip's number is given again even when its bytes may have been "
                   "written (default: never given again)");
    }
    // Only read-memory's row has kOut, so --out is required there and declared nowhere else.
    if (Has(kOut)) sub.add_option("--out", o.Out, "File to write (.bin, .hex, .s19)")->required();
    if (Has(kAddress)) {
      // ADDR and COUNT are positional and required, and are read as text for ParseNumber.
      sub.add_option("ADDR", address_, "Address (read from a multiple of 16)")->required();
      sub.add_option("COUNT", count_, "Bytes, 16 to 4096 in rows of 16")->required();
    }
    // Runs after parsing for every verb, even one without these options. The untouched defaults
    // "0", "0" and "16" then give Offset 0, ReadAddress 0 and ReadCount 16.
    sub.final_callback([this] {
      options_.Offset = ParseNumber(offset_, "--offset");
      options_.ReadAddress = ParseNumber(address_, "ADDR");
      options_.ReadCount = ParseNumber(count_, "COUNT");
    });
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // Command is the verb's own name, which tells RunOperation which operation to start. The input
    // stream is not used.
    options_.Command = std::string(Name());
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    options_.Events = global.Events;
    options_.TimeoutSeconds = global.TimeoutSeconds;
    return RunOperation(options_, out, err);
  }

 private:
  bool Has(Group group) const { return (groups_ & group) != 0; }

  // The OR of Group bits copied from the verb's row.
  unsigned groups_;
  OperationOptions options_;
  // The text of --offset, which the final callback parses.
  std::string offset_ = "0";
  std::string address_ = "0";
  std::string count_ = "16";
};

}  // namespace

// Makes one UnitVerb per table row, in table order, so thirteen verbs in all, ports first.
Verbs MakeUnitVerbs() {
  Verbs verbs;
  for (const UnitVerbInfo& info : kUnitVerbs) verbs.push_back(std::make_unique<UnitVerb>(info));
  return verbs;
}

}  // namespace px800::cli

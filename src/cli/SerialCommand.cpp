// px800-cli sn preview | status | export: what the serial-number ledger holds and gives next.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/ProjectRule.hpp"
#include "app/SerialLedger.hpp"
#include "app/SystemClock.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"
#include "data/AppFolder.hpp"
#include "data/FileIo.hpp"
#include "data/SerialRule.hpp"

namespace px800::cli {
namespace {

// Filled by the parser; Action is set by the final callback from whichever subcommand was parsed.
struct SerialOptions {
  std::string Action;  // preview, status or export
  std::string Project;
  std::string Rule;
  // Next counts rounds, not numbers: preview asks for Next times the number of channels.
  int Next = 1;
  std::vector<int> Channels;
  std::string Out;
};

// Two upper-case hex digits per byte with no separator: {0x0A, 0xFF} gives 0AFF.
std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text += fmt::format("{:02X}", b);
  return text;
}

// Today's local date, in the form the rule's date fields take.
data::RuleDate Today() {
  const view::LocalTime now = app::SystemClock().Now();
  return {now.Year, now.Month, now.Day};
}

class SerialRun {
 public:
  SerialRun(const SerialOptions& options, const GlobalOptions& global, std::ostream& out,
            std::ostream& err)
      : o_(options), global_(global), out_(out), err_(err) {}

  // The ledger is opened first for every action, and failing to open it is a failure rather than a
  // usage error. Then the rule is loaded, then the action runs; anything that is neither preview
  // nor status is treated as export.
  int Run() {
    const std::filesystem::path folder = data::ResolveAppDir(global_.AppDir);
    std::string error;
    ledger_ = app::SerialLedger::Open(folder / app::SerialLedger::kFileName, error);
    if (!ledger_) {
      err_ << error << '\n';
      return kExitFailed;
    }
    // LoadRule gives an exit status only when it stops the run.
    if (const auto status = LoadRule()) return *status;
    if (o_.Action == "preview") return Preview();
    if (o_.Action == "status") return Status();
    return Export();
  }

 private:
  // The rule named, or the one beside the project; none is fine for status and export.
  std::optional<int> LoadRule() {
    // --sn-rule wins over --project. A project's rule must exist beside it, even for status and
    // export.
    std::filesystem::path file = o_.Rule;
    if (file.empty() && !o_.Project.empty()) {
      file = app::RuleBesideProject(o_.Project);
      std::error_code ec;
      if (!std::filesystem::exists(file, ec)) {
        err_ << fmt::format("{} has no serial-number rule beside it ({}).\n", o_.Project,
                            file.string());
        return kExitUsage;
      }
    }
    if (file.empty()) {
      // Without either option, status covers every sequence and export needs no rule; only preview
      // stops here.
      if (o_.Action != "preview") return std::nullopt;
      err_ << "sn preview needs --sn-rule FILE or --project JOB.\n";
      return kExitUsage;
    }
    data::RuleLoad load = data::LoadSerialRule(file);
    if (!load.Rule) {
      err_ << fmt::format("{}: {}\n", file.string(), load.Error);
      return kExitUsage;
    }
    rule_ = std::move(load.Rule);
    return std::nullopt;
  }

  // The bytes each channel's chip gets in the next rounds, as a round reserves them: the
  // channels in order, round after round. Nothing is reserved.
  int Preview() {
    // Without --channels, the channels are 1 to kChannelCount, in order.
    std::vector<int> channels = o_.Channels;
    if (channels.empty()) {
      for (int n = 1; n <= kChannelCount; ++n) channels.push_back(n);
    }
    std::string error;
    // With channels 1,3,7 and --next 2, count is 6; the size is widened to 64 bits before the
    // multiply.
    const std::uint64_t count = channels.size() * static_cast<std::uint64_t>(o_.Next);
    // PeekNext gives up to count numbers without reserving them; a shorter answer means the
    // sequence is running out.
    const auto next = ledger_->PeekNext(rule_->Name, count, rule_->Capacity(), error);
    if (!next) {
      err_ << error << '\n';
      return kExitFailed;
    }
    const data::RuleDate today = Today();
    nlohmann::json chips = nlohmann::json::array();
    for (std::size_t k = 0; k < next->size(); ++k) {
      // Numbers go to the channels in turn: with channels 1,3,7, the fifth number (k = 4) goes to
      // channel 3 in round 2.
      const int channel = channels[k % channels.size()];
      const std::uint64_t index = (*next)[k];
      // Each index is rendered with today's date and an empty middle value. A rendering error is
      // kept as that chip's error instead of stopping the preview.
      const data::RenderResult bytes = data::RenderRule(*rule_, {index, std::nullopt, today});
      nlohmann::json chip = {
          {"round", k / channels.size() + 1}, {"channel", channel}, {"index", index}};
      if (const auto value = rule_->CounterValue(index)) chip["value"] = *value;
      if (bytes.Error.empty()) {
        nlohmann::json fields = nlohmann::json::array();
        for (const data::FieldBytes& f : bytes.Fields) {
          fields.push_back({{"name", f.Name},
                            {"address", fmt::format("0x{:08X}", f.Address)},
                            {"bytes", HexText(f.Bytes)}});
        }
        chip["fields"] = fields;
      } else {
        chip["error"] = bytes.Error;
      }
      chips.push_back(chip);
      // With --json, the chips are printed together after the loop instead.
      if (global_.Json) continue;
      out_ << fmt::format(
          "round {}, channel {}: number {}{}\n", k / channels.size() + 1, channel, index,
          chip.contains("value") ? fmt::format(" ({})", chip["value"].dump()) : std::string());
      if (bytes.Error.empty()) {
        std::string described = data::DescribeBytes(bytes.Fields);
        // Each line of the description is indented two spaces. find's npos is clamped to the end,
        // so the last line needs no newline of its own.
        for (std::size_t at = 0; at < described.size();) {
          const std::size_t end = std::min(described.find('\n', at), described.size());
          out_ << "  " << described.substr(at, end - at) << '\n';
          at = end + 1;
        }
      } else {
        out_ << "  " << bytes.Error << '\n';
      }
    }
    // A short batch is still shown, then warned about, and the exit status is failed.
    if (next->size() < count) {
      err_ << fmt::format("Only {} numbers are left of sequence '{}'.\n", next->size(),
                          rule_->Name);
    }
    if (global_.Json) {
      out_ << nlohmann::json{{"command", "sn preview"}, {"sequence", rule_->Name}, {"chips", chips}}
                  .dump(2)
           << '\n';
    }
    return next->size() < count ? kExitFailed : kExitOk;
  }

  int Status() {
    std::string error;
    std::vector<app::SerialLedger::Status> all;
    // With a rule, only its own sequence is shown; without one, every sequence in the ledger. The
    // error string, not whether a value came back, decides failure.
    if (rule_) {
      auto one = ledger_->StatusOf(rule_->Name, error);
      if (one) all.push_back(std::move(*one));
    } else if (auto every = ledger_->StatusAll(error)) {
      all = std::move(*every);
    }
    if (!error.empty()) {
      err_ << error << '\n';
      return kExitFailed;
    }
    nlohmann::json sequences = nlohmann::json::array();
    for (const app::SerialLedger::Status& s : all) {
      nlohmann::json leases = nlohmann::json::array();
      for (const app::SerialLedger::Lease& l : s.OpenLeases) {
        leases.push_back({{"id", l.Id},
                          {"start", l.Start},
                          {"size", l.Size},
                          {"used", l.Used},
                          {"channel", l.Channel},
                          {"unit", l.Unit},
                          {"time", l.Time}});
      }
      nlohmann::json one = {{"sequence", s.Sequence},   {"next_fresh", s.NextFresh},
                            {"committed", s.Committed}, {"returned", s.Returned},
                            {"voided", s.Voided},       {"reserved", s.Reserved},
                            {"leased", s.Leased},       {"open_leases", leases}};
      // Numbers from a central store: those between this station's blocks are other stations'.
      if (s.Elsewhere > 0) one["elsewhere"] = s.Elsewhere;
      if (rule_) {
        if (const auto capacity = rule_->Capacity()) {
          // Left is unused capacity plus returned numbers: capacity 1000, next fresh 990 and 4
          // returned give 14. The min keeps it from wrapping once next fresh passes capacity.
          const std::uint64_t used = std::min(*capacity, s.NextFresh);
          one["left"] = *capacity - used + s.Returned;
        }
        if (const auto value = rule_->CounterValue(s.NextFresh)) one["next_value"] = *value;
        for (const data::RuleField& f : rule_->Fields) {
          if (f.Kind != data::FieldKind::List) continue;
          const std::uint64_t lines = f.ListLines();
          // The lines a list field has beyond the next fresh index, zero once they run out: 50
          // lines and next fresh 60 give 0.
          one["list_lines_left"][f.Name] = lines - std::min<std::uint64_t>(lines, s.NextFresh);
        }
      }
      sequences.push_back(one);
    }
    if (global_.Json) {
      out_ << nlohmann::json{{"command", "sn status"}, {"sequences", sequences}}.dump(2) << '\n';
      return kExitOk;
    }
    // The text form prints the same fields the JSON carries, with the optional ones only when
    // present.
    if (sequences.empty()) out_ << "The ledger holds no serial numbers yet.\n";
    for (const auto& s : sequences) {
      out_ << fmt::format(
          "{}: next fresh {}, committed {}, returned {}, voided {}, reserved {}, leased {}\n",
          s["sequence"].get<std::string>(), s["next_fresh"].dump(), s["committed"].dump(),
          s["returned"].dump(), s["voided"].dump(), s["reserved"].dump(), s["leased"].dump());
      if (s.contains("next_value"))
        out_ << fmt::format("  next value {}\n", s["next_value"].dump());
      if (s.contains("left")) out_ << fmt::format("  numbers left {}\n", s["left"].dump());
      if (s.contains("elsewhere")) {
        out_ << fmt::format("  other stations' (between this station's central blocks) {}\n",
                            s["elsewhere"].dump());
      }
      if (s.contains("list_lines_left")) {
        for (const auto& [name, left] : s["list_lines_left"].items()) {
          out_ << fmt::format("  list {}: {} lines left\n", name, left.dump());
        }
      }
      for (const auto& l : s["open_leases"]) {
        out_ << fmt::format("  lease {}: {} numbers from {} to channel {} ({}), {} used\n",
                            l["id"].dump(), l["size"].dump(), l["start"].dump(),
                            l["channel"].dump(), l["unit"].get<std::string>(), l["used"].dump());
      }
    }
    return kExitOk;
  }

  int Export() {
    std::string error;
    // Export needs no rule; the CSV goes as it is to the output, or to --out when given.
    const auto csv = ledger_->ExportCsv(error);
    if (!csv) {
      err_ << error << '\n';
      return kExitFailed;
    }
    if (o_.Out.empty()) {
      out_ << *csv;
      return kExitOk;
    }
    // A write failure's reason goes to err and the exit status is failed.
    if (!data::WriteFileAtomically(o_.Out, *csv, error)) {
      err_ << error << '\n';
      return kExitFailed;
    }
    return kExitOk;
  }

  const SerialOptions& o_;
  const GlobalOptions& global_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<app::SerialLedger> ledger_;
  std::optional<data::SerialRule> rule_;
};

class SerialVerb final : public Verb {
 public:
  SerialVerb()
      : Verb("sn",
             "Serial numbers: the next chips' bytes, the ledger's state, its export "
             "(needs preview, status or export)") {}

  void Declare(CLI::App& sub) override {
    // Exactly one of preview, status or export must be given.
    sub.require_subcommand(1);
    SerialOptions& o = options_;
    // Preview and status both take --sn-rule and --project, bound to the same fields.
    const auto rule = [&o](CLI::App& cmd) {
      cmd.add_option("--sn-rule", o.Rule, "A serial-number rule file (JSON)");
      cmd.add_option("--project", o.Project, "A project whose rule lies beside it (JOB.sn.json)");
    };
    CLI::App* preview = sub.add_subcommand(
        "preview", "The exact bytes each channel's chip would get next; nothing is reserved");
    rule(*preview);
    // Up to 10000 rounds; the channels run 1 to 10 and are separated by commas.
    preview->add_option("--next", o.Next, "Rounds to show (1)")->check(CLI::Range(1, 10000));
    preview->add_option("--channels", o.Channels, "The channels of a round, as 1,3,7 (all ten)")
        ->delimiter(',')
        ->check(CLI::Range(1, 10));
    CLI::App* status = sub.add_subcommand(
        "status", "Next numbers, list lines left, committed, returned and voided, open leases");
    rule(*status);
    CLI::App* exported =
        sub.add_subcommand("export", "The whole ledger as CSV, a line per number and per lease");
    // --csv is accepted but changes nothing, since CSV is the only form.
    exported->add_flag("--csv", csv_, "CSV (the only form)");
    exported->add_option("--out", o.Out, "Write the CSV to this file instead of the output");
    // After parsing, Action comes from the subcommand that was parsed. Neither preview nor status
    // means export, since exactly one subcommand is required.
    sub.final_callback([this, preview, status] {
      options_.Action = preview->parsed() ? "preview" : status->parsed() ? "status" : "export";
    });
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // A fresh SerialRun for each invocation; it holds references to options_ and global, which
    // outlive the call.
    return SerialRun(options_, global, out, err).Run();
  }

 private:
  SerialOptions options_;
  bool csv_ = true;
};

}  // namespace

std::unique_ptr<Verb> MakeSerialVerb() {
  return std::make_unique<SerialVerb>();
}

}  // namespace px800::cli

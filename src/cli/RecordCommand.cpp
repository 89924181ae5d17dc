/*
 * Provides the px800-cli record verb. The summary, verify, find and report subcommands are
 * declared on one RecordVerb whose option fields CLI11 fills, while push is handed to
 * RecordPushCommand. After parsing, a final callback records which subcommand was chosen. Run then
 * copies the global app folder and --json setting into the option structs and dispatches on that
 * choice. Summary is done here: SummarizeRecord counts a record's text, and RunRecordSummary reads
 * the file and prints the counts as a table or JSON. The other actions call into RecordQueries and
 * RecordCentral.
 */
#include "cli/RecordCommand.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/ProductionRecord.hpp"
#include "app/SystemClock.hpp"
#include "cli/DatabaseOption.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/RecordCentral.hpp"
#include "cli/RecordPushCommand.hpp"
#include "cli/RecordQueries.hpp"
#include "cli/Verb.hpp"
#include "data/AppFolder.hpp"
#include "data/FileIo.hpp"

namespace px800::cli {
namespace {

// 1 << 30 bytes (1 GiB) is the most ReadWholeFile may read for a summary.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 30;

// The day's record is chosen by the station's local clock. It lies in records/ under the resolved
// app folder and is named by zero-padded year, month and day with .jsonl, the same kind of file
// StationRecordFiles collects.
std::string TodaysFile(const std::string& appDir) {
  const view::LocalTime now = app::SystemClock().Now();
  return (std::filesystem::path(data::ResolveAppDir(appDir)) / "records" /
          fmt::format("{:04}-{:02}-{:02}.jsonl", now.Year, now.Month, now.Day))
      .string();
}

}  // namespace

// Walks the text line by line. number counts every line, blank ones included, because continue
// still runs ++number, so SkippedLines holds the file's own line numbers.
RecordSummary SummarizeRecord(std::string_view text) {
  RecordSummary summary;
  for (std::size_t number = 1; !text.empty(); ++number) {
    // When no newline is left, find gives npos and min clamps end to the rest of the text, so a
    // last line without a trailing newline is still read.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // end + 1 also drops the newline, and min keeps remove_prefix in range when there was none.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
    // object, so field returns null for it and the line goes to SkippedLines.
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    // A line cut by a power cut, or damaged otherwise, is passed over, not a reason to stop;
    // so is one whose fields are not of their kinds.
    const auto field = [&record](const char* key) {
      return record.is_object() && record.contains(key) ? &record[key] : nullptr;
    };
    const nlohmann::json* channel = field("channel");
    const nlohmann::json* result = field("result");
    const nlohmann::json* what = field("text");
    // A line needs an integer channel and a string result. text may be missing, but when present
    // it must be a string.
    if (channel == nullptr || !channel->is_number_integer() || result == nullptr ||
        !result->is_string() || (what != nullptr && !what->is_string())) {
      summary.SkippedLines.push_back(number);
      continue;
    }
    const bool ok = result->get<std::string>() == app::ResultName(link::OutcomeKind::Ok);
    // operator[] adds a channel the first time it is seen, and the map keeps channels in ascending
    // order for printing.
    RecordCounts& c = summary.Channels[channel->get<long long>()];
    (ok ? c.Ok : c.Failed) += 1;
    (ok ? summary.Total.Ok : summary.Total.Failed) += 1;
    // A failure without text is counted under "?" so it still appears among the most frequent
    // failures.
    if (!ok) ++summary.Failures[what != nullptr ? what->get<std::string>() : std::string("?")];
  }
  return summary;
}

int RunRecordSummary(const RecordOptions& options, std::ostream& out, std::ostream& err) {
  const std::string file = options.File.empty() ? TodaysFile(options.AppDir) : options.File;
  data::FileContents contents;
  std::string error;
  // A record named by --record grows for as long as a station keeps it: years of lines are
  // read, a file that would exhaust the memory is not.
  if (!data::ReadWholeFile(file, contents, error, kMaxRecordBytes)) {
    err << error << '\n';
    return kExitUsage;
  }
  const RecordSummary summary = SummarizeRecord(contents.Text());
  // Skipped lines are warned about on err but do not change the exit status.
  for (const std::size_t number : summary.SkippedLines) {
    err << fmt::format("warning: line {} of {} is not a whole record and is skipped\n", number,
                       file);
  }
  const auto& channels = summary.Channels;
  const RecordCounts& total = summary.Total;
  const auto& failures = summary.Failures;
  std::vector<std::pair<std::string, int>> top(failures.begin(), failures.end());
  // The stable sort by count keeps equal counts in the map's alphabetical order, and then only
  // five are kept. For example, counts a:2, b:5, c:2 give the order b, a, c.
  std::stable_sort(top.begin(), top.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top.size() > 5) top.resize(5);

  if (options.Json) {
    nlohmann::json perChannel = nlohmann::json::array();
    for (const auto& [n, c] : channels) {
      perChannel.push_back(
          {{"channel", n}, {"ok", c.Ok}, {"failed", c.Failed}, {"yield", c.Yield()}});
    }
    nlohmann::json most = nlohmann::json::array();
    for (const auto& [what, count] : top) most.push_back({{"text", what}, {"count", count}});
    out << nlohmann::json{{"command", "record summary"},
                          {"file", file},
                          {"channels", perChannel},
                          {"ok", total.Ok},
                          {"failed", total.Failed},
                          {"yield", total.Yield()},
                          {"failures", most}}
               .dump(2)
        << '\n';
    return kExitOk;
  }
  out << fmt::format("{:>7}  {:>6}  {:>6}  {:>7}\n", "channel", "ok", "failed", "yield");
  for (const auto& [n, c] : channels) {
    out << fmt::format("{:>7}  {:>6}  {:>6}  {:>6.1f}%\n", n, c.Ok, c.Failed, c.Yield());
  }
  out << fmt::format("{:>7}  {:>6}  {:>6}  {:>6.1f}%\n", "all", total.Ok, total.Failed,
                     total.Yield());
  for (const auto& [what, count] : top) out << fmt::format("{:>7}x {}\n", count, what);
  return kExitOk;
}

namespace {

class RecordVerb final : public Verb {
 public:
  RecordVerb()
      : Verb("record",
             "Summarise, verify, search and push the production record (needs summary, "
             "verify, find, report or push)") {}

  void Declare(CLI::App& sub) override {
    // Exactly one of summary, verify, find, report or push must be named.
    sub.require_subcommand(1);
    CLI::App* summary = sub.add_subcommand(
        "summary", "Chips ok and failed per channel, the yield, the most frequent failures");
    summary->add_option("FILE", options_.File,
                        "A record file (default: the day's, in the app folder's records/)");

    CLI::App* verify = sub.add_subcommand(
        "verify",
        "Whether each record file's chain of lines is whole: a line removed or changed is "
        "named (exit 1)");
    verify->add_option("FILE", files_.Files,
                       "Record files (default: every one in the app folder's records/)");

    CLI::App* find = sub.add_subcommand(
        "find", "The record lines of a chip or a job, as they stand (exit 1 when none)");
    find->add_option("--sn", sn_, "The serial number a chip kept (decimal, or hex with 0x)");
    find->add_option("--uid", query_.Uid, "A chip's unique ID, hex");
    find->add_option("--lot", query_.Lot, "A lot");
    find->add_option("--fingerprint", query_.Fingerprint, "A job's fingerprint");
    find->add_option("--db", findDb_,
                     "Search the line's central store (a PostgreSQL URL) instead of the files: "
                     "every station's lines");
    find->add_option("FILE", files_.Files,
                     "Record files (default: every one in the app folder's records/)");

    CLI::App* report = sub.add_subcommand(
        "report", "Chips ok and failed and the yield, from the line's central store");
    AddDatabaseOption(*report, reportDb_);
    report->add_option("--since", report_.Since,
                       "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, the stations' time: lines from then");
    report->add_option("--by", report_.By, "station (default), channel or cause")
        ->check(CLI::IsMember({"station", "channel", "cause"}));
    // final_callback runs after parsing, so action_ then holds the chosen subcommand's name. push
    // is declared after it and is caught first in Run through Chosen.
    sub.final_callback([this, &sub] { action_ = sub.get_subcommands().front()->get_name(); });

    push_.Declare(sub);
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // push reads the global options itself, so it is handed off before the copies below.
    if (push_.Chosen()) return push_.Run(global, out, err);
    options_.AppDir = files_.AppDir = global.AppDir;
    options_.Json = files_.Json = global.Json;
    if (action_ == "verify") return RunRecordVerify(files_, out, err);
    if (action_ == "find") {
      // --sn is kept as text and parsed here, so hex with 0x is accepted and a bad value gets its
      // own message and kExitUsage.
      if (!sn_.empty()) {
        std::uint64_t number = 0;
        if (!ParseSerialNumber(sn_, number)) {
          err << fmt::format("--sn {} is not a serial number\n", sn_);
          return kExitUsage;
        }
        query_.SerialNumber = number;
      }
      if (query_.Empty()) {
        err << "record find needs --sn, --uid, --lot or --fingerprint\n";
        return kExitUsage;
      }
      // With --db the search goes to the central store instead of the FILE arguments.
      if (!findDb_.empty()) return RunRecordFindCentral(findDb_, query_, global.Json, out, err);
      return RunRecordFind(files_, query_, out, err);
    }
    if (action_ == "report") {
      // An empty result from DatabaseUrl ends the report with kExitUsage before anything is
      // queried.
      const auto url = DatabaseUrl(reportDb_, global.AppDir, err);
      if (!url) return kExitUsage;
      report_.Json = global.Json;
      return RunRecordReport(*url, report_, out, err);
    }
    // Any other action, which can only be summary, falls through to here.
    return RunRecordSummary(options_, out, err);
  }

 private:
  // CLI11 fills these fields during parsing: options for summary, the verify and find file list,
  // the find query, the raw --sn text, the chosen subcommand's name, the two database options and
  // the report settings.
  RecordOptions options_;
  RecordFilesOptions files_;
  RecordQuery query_;
  std::string sn_;
  std::string action_;
  std::string findDb_;
  std::string reportDb_;
  ReportOptions report_;
  RecordPushCommand push_;
};

}  // namespace

std::unique_ptr<Verb> MakeRecordVerb() {
  return std::make_unique<RecordVerb>();
}

}  // namespace px800::cli

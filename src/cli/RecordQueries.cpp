#include "cli/RecordQueries.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/RecordChain.hpp"
#include "cli/ExitStatus.hpp"
#include "data/AppFolder.hpp"
#include "data/FileIo.hpp"

namespace px800::cli {
namespace {

// A day's record of a busy station is some megabytes; years in one --record file stay far
// below this.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 30;

// Returns false when the key is absent or not a string. With hex, both sides pass through HexKey,
// so "0xab:cd" equals "ABCD".
bool StringIs(const nlohmann::json& line, const char* key, const std::string& wanted, bool hex) {
  const auto it = line.find(key);
  if (it == line.end() || !it->is_string()) return false;
  const auto& value = it->get_ref<const std::string&>();
  return hex ? HexKey(value) == HexKey(wanted) : value == wanted;
}

// Having no FILE arguments means every record file in the app folder.
std::vector<std::string> FilesOf(const RecordFilesOptions& options) {
  return options.Files.empty() ? StationRecordFiles(options.AppDir) : options.Files;
}

// Calls each(file, text) for every file that could be read; false when one could not.
template <typename Each>
bool ForEachFile(const std::vector<std::string>& files, std::ostream& err, Each each) {
  // An unreadable file is reported and skipped, and the remaining files are still processed.
  bool all = true;
  for (const std::string& file : files) {
    data::FileContents contents;
    std::string error;
    if (!data::ReadWholeFile(file, contents, error, kMaxRecordBytes)) {
      err << error << '\n';
      all = false;
      continue;
    }
    each(file, contents.Text());
  }
  return all;
}

}  // namespace

// Drops one leading 0x or 0X, then keeps only the hex digits, in upper case: "0x1a-2B" gives
// "1A2B". The SQL kHexKey in RecordCentral applies the same steps.
std::string HexKey(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::string key;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

std::vector<std::string> StationRecordFiles(const std::string& appDir) {
  const std::filesystem::path folder =
      std::filesystem::path(data::ResolveAppDir(appDir)) / "records";
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads make a missing or unreadable records folder end the loop quietly,
  // keeping the files found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".jsonl" && it->is_regular_file(ec)) {
      files.push_back(it->path().string());
    }
  }
  // Sorting by name puts the day files, named by zero-padded date, in date order.
  std::sort(files.begin(), files.end());
  return files;
}

bool ParseSerialNumber(const std::string& text, std::uint64_t& number) {
  std::string_view digits(text);
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
  // Rejects an empty string (a bare 0x included), trailing characters and values beyond 64 bits:
  // "0x1F" gives 31, while "12a" fails.
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

bool RecordQuery::Matches(const nlohmann::json& line) const {
  // A line that failed to parse is discarded, not an object, and matches nothing.
  if (!line.is_object()) return false;
  // Each part that was given must match. The serial number must be stored as a non-negative JSON
  // integer.
  if (SerialNumber) {
    const auto sn = line.find("serial_number");
    if (sn == line.end() || !sn->is_number_unsigned() ||
        sn->get<std::uint64_t>() != *SerialNumber) {
      return false;
    }
  }
  // A UID matches either field, chip_uid or chip_id.
  if (!Uid.empty() && !StringIs(line, "chip_uid", Uid, true) &&
      !StringIs(line, "chip_id", Uid, true)) {
    return false;
  }
  if (!Lot.empty() && !StringIs(line, "lot", Lot, false)) return false;
  return Fingerprint.empty() || StringIs(line, "fingerprint", Fingerprint, true);
}

int RunRecordVerify(const RecordFilesOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> files = FilesOf(options);
  if (files.empty()) {
    err << "no record files to verify\n";
    return kExitUsage;
  }
  bool whole = true;
  nlohmann::json report = nlohmann::json::array();
  const bool read = ForEachFile(files, err, [&](const std::string& file, std::string_view text) {
    const app::ChainCheck check = app::CheckChain(text);
    whole = whole && check.Problems.empty();
    nlohmann::json problems = nlohmann::json::array();
    for (const app::ChainProblem& p : check.Problems) {
      problems.push_back({{"line", p.Line}, {"problem", p.What}});
      if (!options.Json) out << fmt::format("{}: line {}: {}\n", file, p.Line, p.What);
    }
    report.push_back({{"file", file},
                      {"lines", check.Lines},
                      {"chained", check.Chained},
                      {"problems", problems}});
    // In text mode, a file with problems shows only its problem lines, and any other file gets one
    // summary line.
    if (options.Json || !check.Problems.empty()) return;
    out << fmt::format("{}: {} lines, {}\n", file, check.Lines,
                       check.Chained == 0 ? "none chained (written before lines were chained)"
                                          : "the chain is whole");
  });
  if (options.Json) {
    // whole is false when any file could not be read, even if every chain that was read held.
    out << nlohmann::json{{"command", "record verify"}, {"whole", whole && read}, {"files", report}}
               .dump(2)
        << '\n';
  }
  if (!read) return kExitUsage;
  return whole ? kExitOk : kExitFailed;
}

int RunRecordFind(const RecordFilesOptions& options, const RecordQuery& query, std::ostream& out,
                  std::ostream& err) {
  nlohmann::json found = nlohmann::json::array();
  std::size_t count = 0;
  const bool read =
      ForEachFile(FilesOf(options), err, [&](const std::string&, std::string_view text) {
        // Every line is tried, blank ones included; those parse as discarded and fail Matches.
        while (!text.empty()) {
          const std::size_t end = std::min(text.find('\n'), text.size());
          const std::string_view line = text.substr(0, end);
          text.remove_prefix(std::min(end + 1, text.size()));
          const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
          if (!query.Matches(record)) continue;
          ++count;
          if (options.Json) {
            found.push_back(record);
          } else {
            // Text output repeats the line exactly as stored, while JSON output nests the parsed
            // record.
            out << line << '\n';
          }
        }
      });
  if (options.Json) {
    out << nlohmann::json{{"command", "record find"}, {"lines", found}}.dump(2) << '\n';
  }
  if (!read) return kExitUsage;
  return count > 0 ? kExitOk : kExitFailed;
}

}  // namespace px800::cli

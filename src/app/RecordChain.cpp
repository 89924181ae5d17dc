#include "app/RecordChain.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "data/Checksums.hpp"
#include "data/FileIo.hpp"

namespace px800::app {
namespace {

// The number a record line carries, when it is a record line with one.
std::optional<std::uint64_t> NumberOf(std::string_view line) {
  const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto seq = record.find("seq");
  if (seq == record.end() || !seq->is_number_unsigned()) return std::nullopt;
  return seq->get<std::uint64_t>();
}

// The highest number of the last lines of the folder's record files: what the station wrote
// last, when its number file is gone.
std::uint64_t LastNumberIn(const std::filesystem::path& folder) {
  std::uint64_t last = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() != ".jsonl") continue;
    data::FileTail tail;
    std::string ignored;
    if (!data::ReadTail(it->path().string(), tail, ignored) || tail.Empty) continue;
    last = std::max(last, NumberOf(tail.Last).value_or(0));
  }
  return last;
}

}  // namespace

std::string NewUuid() {
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC's variant
  std::string text;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", b[i]);
  }
  return text;
}

bool RecordChain::Append(const std::filesystem::path& file, nlohmann::json& line,
                         std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // Held until the line is on disk: one number, one line at a time on this station.
  data::LockedNumber number;
  if (!number.Open((folder_ / kNumberFile).string(), error)) return false;
  data::FileTail tail;
  if (!data::ReadTail(file.string(), tail, error)) return false;
  std::uint64_t last = number.Value() ? *number.Value() : LastNumberIn(folder_);
  if (!tail.Empty) last = std::max(last, NumberOf(tail.Last).value_or(0));
  // The number is taken on disk before its line is written: a crash in between leaves a gap,
  // never a number used twice.
  if (!number.Store(last + 1, error)) return false;

  line["station"] = station_;
  line["seq"] = last + 1;
  line["uuid"] = NewUuid();
  line["prev"] = tail.Empty ? std::string(kChainStart) : data::Sha256Hex(tail.Last);
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A line cut short by a power cut stays a line of its own, not the start of this one.
  if (!tail.EndsInNewline) text.insert(0, "\n");
  text += '\n';
  return data::AppendToFile(file.string(), {}, text, error);
}

ChainCheck CheckChain(std::string_view text) {
  ChainCheck check;
  std::string_view before;  // the line before, as it stands
  std::map<std::string, std::uint64_t> lastNumber;
  const auto problem = [&check](std::string what) {
    check.Problems.push_back({check.Lines, std::move(what)});
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    const bool cut = end == text.size();
    text.remove_prefix(std::min(end + 1, text.size()));
    ++check.Lines;
    const std::string_view previous = std::exchange(before, line);
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) {
      problem(cut ? "cut short (the last line, still being written or cut by a power cut)"
                  : "not a record line");
      continue;
    }
    const auto prev = record.find("prev");
    if (prev == record.end()) {
      if (check.Chained > 0) problem("has no prev: a line added by hand");
      continue;
    }
    ++check.Chained;
    const bool first = check.Lines == 1;
    if (!prev->is_string()) {
      problem("its prev is not a SHA-256");
    } else if (first && *prev != kChainStart) {
      problem("the file's first line follows another: lines before it were removed");
    } else if (!first && *prev != data::Sha256Hex(previous)) {
      problem(
          fmt::format("its prev is not the SHA-256 of line {}: a line was removed or "
                      "changed there",
                      check.Lines - 1));
    }
    const auto station = record.find("station");
    const auto seq = record.find("seq");
    if (station == record.end() || !station->is_string() || seq == record.end() ||
        !seq->is_number_unsigned()) {
      problem("has no station or seq");
      continue;
    }
    const auto number = seq->get<std::uint64_t>();
    const auto [at, added] = lastNumber.emplace(station->get<std::string>(), number);
    if (!added && number <= at->second) {
      problem(fmt::format("its seq {} does not follow {}", number, at->second));
    }
    at->second = std::max(at->second, number);
  }
  return check;
}

}  // namespace px800::app

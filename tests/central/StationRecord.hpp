#pragma once
// A station's record files as the station writes them: numbered lines, each chained to the one
// before it in its file.
#include <sodium.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "central/Pg.hpp"
#include "support/TempDir.hpp"

namespace px800::test {

class StationRecord {
 public:
  StationRecord(std::string appDir, std::string station)
      : appDir_(std::move(appDir)), station_(std::move(station)) {
    std::filesystem::create_directories(std::filesystem::path(appDir_) / "records");
  }

  std::string Path(const std::string& day) const {
    return (std::filesystem::path(appDir_) / "records" / (day + ".jsonl")).string();
  }
  const std::string& AppDir() const { return appDir_; }

  // The station's next line for the day's file, without its newline; fields replace the usual
  // ones.
  std::string Next(const std::string& day, const nlohmann::json& fields = {}) {
    ++seq_;
    nlohmann::json line = {
        {"time", fmt::format("{}T06:{:02}:{:02}", day, seq_ / 60 % 60, seq_ % 60)},
        {"station", station_},
        {"seq", seq_},
        {"uuid", fmt::format("5a0c2e4f-1b2d-4e6f-8a9b-{:012x}", seq_)},
        {"prev", PrevOf(day)},
        {"channel", seq_ % 10 + 1},
        {"command", "auto"},
        {"result", "ok"},
        {"code", 0},
        {"text", "编程成功"},
        {"fingerprint", "0x1A2B3C4D"},
        {"lot", "L-2026-50"},
        {"operator", "wang"},
        {"serial_number", 1000 + seq_},
        {"chip_uid", fmt::format("0031FF{:06X}", seq_)}};
    if (fields.is_object()) line.update(fields);
    return line.dump();
  }

  // Appends count whole lines to the day's file; returns them.
  std::vector<std::string> Append(const std::string& day, int count,
                                  const nlohmann::json& fields = {}) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      lines.push_back(Next(day, fields));
      AppendBytes(day, lines.back() + "\n");
      last_[day] = lines.back();
    }
    return lines;
  }

  void AppendBytes(const std::string& day, const std::string& bytes) {
    std::ofstream(Path(day), std::ios::binary | std::ios::app) << bytes;
    last_.erase(day);
  }

  // The file's whole lines, without their newlines.
  std::vector<std::string> Lines(const std::string& day) const {
    std::vector<std::string> lines;
    const std::string text = TempDir::Read(Path(day));
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }

 private:
  std::string PrevOf(const std::string& day) const {
    std::string last;
    if (const auto known = last_.find(day); known != last_.end()) {
      last = known->second;
    } else {
      const std::vector<std::string> lines = Lines(day);
      if (lines.empty()) return std::string(64, '0');
      last = lines.back();
    }
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(last.data()), last.size());
    std::string hex;
    for (const unsigned char b : hash) hex += fmt::format("{:02x}", b);
    return hex;
  }

  std::string appDir_;
  std::string station_;
  long long seq_ = 0;
  std::map<std::string, std::string> last_;  // each day's last whole line, as appended
};

// A query's rows, each row's columns joined by '|' (NULL as "<null>").
inline std::vector<std::string> Rows(central::PgConnection& db, const std::string& sql) {
  const central::PgResult result = db.Exec(sql);
  std::vector<std::string> rows;
  if (!result.Ok()) return {"error: " + result.Error()};
  for (int r = 0; r < result.Rows(); ++r) {
    std::string row;
    for (int c = 0; c < result.Columns(); ++c) {
      if (c > 0) row += '|';
      row += result.IsNull(r, c) ? std::string("<null>") : std::string(result.Value(r, c));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace px800::test

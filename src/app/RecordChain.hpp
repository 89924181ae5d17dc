#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace px800::app {

// What makes each line of a station's record stand on its own and the record's files
// tamper-evident: the station's ID, a number (seq) that only grows over every line the station
// ever wrote, whatever the file, a random UUID, and prev, the SHA-256 of the line before it in
// the same file (64 zeros on a file's first line), so a line deleted or edited later breaks
// the chain at the next one.
//
// The station's last number is kept in a small file beside the records; it is locked while a
// line is numbered and written, so the window and px800-cli on one station never share a
// number. A number file lost or damaged is rebuilt from the records' last lines.
class RecordChain {
 public:
  RecordChain() = default;
  // folder: the station's records folder (the number file is kept there).
  void SetFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
  void SetStation(std::string station) { station_ = std::move(station); }
  const std::string& Station() const { return station_; }

  // Numbers line, chains it to file's last line and appends it, on disk before it returns.
  // False, with the reason in error, when it could not be written.
  bool Append(const std::filesystem::path& file, nlohmann::json& line, std::string& error);

  static constexpr std::string_view kNumberFile = "sequence";

 private:
  std::filesystem::path folder_ = "records";
  std::string station_;
};

// The field prev of a file's first line.
inline constexpr std::string_view kChainStart =
    "0000000000000000000000000000000000000000000000000000000000000000";

// A random (version 4) UUID, lowercase.
std::string NewUuid();

// What is wrong with a record file's chain: a line whose prev is not the SHA-256 of the line
// before it (one deleted or edited there), a number that does not grow, a line that is not a
// record. Lines written before lines were chained (no prev) are passed over until the first
// chained one. Empty: the chain is whole.
struct ChainProblem {
  std::size_t Line = 0;  // from 1
  std::string What;
};
struct ChainCheck {
  std::size_t Lines = 0;    // lines read
  std::size_t Chained = 0;  // lines with a prev
  std::vector<ChainProblem> Problems;
};
ChainCheck CheckChain(std::string_view text);

}  // namespace px800::app

#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace px800::cli {

// The station's record files (records/*.jsonl of the application folder), oldest first.
std::vector<std::string> StationRecordFiles(const std::string& appDir);

// What `record find` looks for; a line must match every part given.
struct RecordQuery {
  std::optional<std::uint64_t> SerialNumber;  // --sn: the number the chip kept
  std::string Uid;                            // --uid: the chip's unique ID, hex
  std::string Lot;                            // --lot
  std::string Fingerprint;                    // --fingerprint: the job's, with or without 0x
  bool Empty() const { return !SerialNumber && Uid.empty() && Lot.empty() && Fingerprint.empty(); }
  bool Matches(const nlohmann::json& line) const;
};

// Hex text as queries compare it (a UID, a fingerprint): upper case, without its 0x, nothing
// but the digits.
std::string HexKey(std::string_view text);

// Reads the serial number of --sn: decimal, or hex with 0x. False when it is neither.
bool ParseSerialNumber(const std::string& text, std::uint64_t& number);

struct RecordFilesOptions {
  std::vector<std::string> Files;  // none: the station's record files
  std::string AppDir;
  bool Json = false;
};

// px800-cli record verify [FILE...]: whether each file's chain of lines is whole; kExitFailed
// when a line was removed or changed.
int RunRecordVerify(const RecordFilesOptions& options, std::ostream& out, std::ostream& err);
// px800-cli record find ... [FILE...]: the matching lines, as they stand in the files, in
// the files' order; kExitFailed when none matches.
int RunRecordFind(const RecordFilesOptions& options, const RecordQuery& query, std::ostream& out,
                  std::ostream& err);

}  // namespace px800::cli

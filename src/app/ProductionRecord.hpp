#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/Commands.hpp"
#include "app/RecordChain.hpp"

#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "link/Channel.hpp"
#include "link/Outcome.hpp"
#include "view/Clock.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The record's names of how a chip ended ("result"): a reply that never came is a time-out,
// whatever else did not end well a failure.
std::string_view ResultName(link::OutcomeKind kind);

// The production record: one JSON line per channel operation, appended and flushed to disk
// the moment the operation ends, so that a crash or a power cut loses no result. By day, in
// records/YYYY-MM-DD.jsonl of the application folder, or in one file named for it. Each line
// names the station, carries the station's next number and is chained to the line before it
// (RecordChain), so lines can be gathered from many stations and a line removed is seen.
class ProductionRecord {
 public:
  ProductionRecord(const view::Clock& clock, const link::Channels& channels,
                   const data::TargetInfo& target, const data::JobSettings& job,
                   view::Presentation& view);

  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }
  void SetFolder(std::filesystem::path folder) {
    chain_.SetFolder(folder);
    folder_ = std::move(folder);
  }
  // The station's ID, in every line.
  void SetStation(std::string station) { chain_.SetStation(std::move(station)); }
  // One file for every line instead of one a day.
  void SetFile(std::filesystem::path file) { file_ = std::move(file); }
  // The file a line written now goes to.
  std::filesystem::path CurrentFile() const;

  // An operation starts on a channel: the command, the time, the job's fingerprint, whether it
  // is a retry of a failed one.
  void Started(int channel, Command command, bool retry = false);
  // The job the next operations send (its fingerprint); who runs the station and the lot
  // being made, when known.
  void SetFingerprint(std::string fingerprint) { fingerprint_ = std::move(fingerprint); }
  void SetOperator(std::string id) { operator_ = std::move(id); }
  void SetLot(std::string lot) { lot_ = std::move(lot); }
  // It has ended, its last line written: the record's line.
  void Ended(const link::Outcome& outcome);
  // A unit working by itself has finished a chip with this result code (6: good); fields adds
  // what is known of it besides (its serial number).
  void StandAloneChip(int channel, std::uint8_t result, std::string_view line,
                      const nlohmann::json& fields = {});

  // The station refused to run a job (file: the project or object file) for this reason.
  void JobRefused(std::string_view file, std::string_view reason);

  // The line that said the record could not be written; empty while every line was.
  const std::string& Failure() const { return failure_; }

  // The port a channel works on (the front end's); the job's name (the project or file).
  std::function<std::string(int channel)> PortName;
  // What a channel's chip got of serial numbers, added to its line.
  std::function<void(int channel, nlohmann::json& line)> SerialFields;
  // What is known of the job's release (the key that signed it, its version), added to a
  // chip's line.
  std::function<void(nlohmann::json& line)> JobFields;

 private:
  // The line's fields every line has: the time, the channel, its port and unit, the job.
  nlohmann::json Line(int channel, std::string_view command) const;
  std::string TimeText() const;
  void Append(nlohmann::json& line);

  struct Start {
    std::optional<Command> Run;
    std::int64_t Millis = 0;
    std::string Fingerprint;
    bool Retry = false;
  };

  const view::Clock& clock_;
  const link::Channels& channels_;
  const data::TargetInfo& target_;
  const data::JobSettings& job_;
  std::array<Start, kChannelCount> starts_;
  bool enabled_ = false;  // on once the application folder is known
  std::string failure_;
  view::Presentation& view_;
  std::filesystem::path folder_ = "records";
  RecordChain chain_;
  std::filesystem::path file_;
  std::string fingerprint_;
  std::string operator_;
  std::string lot_;
};

}  // namespace px800::app

/*
 * Builds one JSON object per finished channel operation, stand-alone chip or refused job, and
 * appends it through RecordChain to a daily or fixed file. Started fills a per-channel slot with
 * the command, start time, fingerprint and retry flag. Ended reads that slot, adds the result,
 * checksums, timing and optional fields, writes the line and empties the slot, so an Ended without
 * a Started writes nothing. The callbacks PortName, SerialFields and JobFields let the front end
 * add fields. The first write failure is logged once and kept in failure_.
 */
#include "app/ProductionRecord.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/texts.hpp"
#include "link/Identification.hpp"
#include "link/ResultCodes.hpp"
#include "view/Language.hpp"

namespace px800::app {

// Only Ok and TimedOut have names of their own; every other kind maps to "failed".
std::string_view ResultName(link::OutcomeKind kind) {
  switch (kind) {
    case link::OutcomeKind::Ok:
      return "ok";
    case link::OutcomeKind::TimedOut:
      return "timeout";
    default:
      return "failed";
  }
}

ProductionRecord::ProductionRecord(const view::Clock& clock, const link::Channels& channels,
                                   const data::TargetInfo& target, const data::JobSettings& job,
                                   view::Presentation& view)
    : clock_(clock), channels_(channels), target_(target), job_(job), view_(view) {}

std::filesystem::path ProductionRecord::CurrentFile() const {
  // A file set by SetFile takes precedence; otherwise the name is taken from the local date at
  // each call, so lines written after midnight go to the next day's file.
  if (!file_.empty()) return file_;
  const view::LocalTime now = clock_.Now();
  return folder_ / fmt::format("{:04}-{:02}-{:02}.jsonl", now.Year, now.Month, now.Day);
}

void ProductionRecord::Started(int channel, Command command, bool retry) {
  // A second Started on a channel before its Ended overwrites the first.
  Start& start = starts_[static_cast<std::size_t>(ChannelIndex(channel))];
  start.Run = command;
  // The fingerprint is copied now, so changing the job during the operation does not relabel this
  // line.
  start.Fingerprint = fingerprint_;
  start.Retry = retry;
  // Steady milliseconds, so the duration is unaffected by wall-clock changes.
  start.Millis = clock_.SteadyMillis();
}

std::string ProductionRecord::TimeText() const {
  const view::LocalTime now = clock_.Now();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", now.Year, now.Month, now.Day, now.Hour,
                     now.Minute, now.Second);
}

nlohmann::json ProductionRecord::Line(int channel, std::string_view command) const {
  nlohmann::json line = {{"time", TimeText()},
                         {"channel", channel},
                         {"port", PortName ? PortName(channel) : std::string()},
                         {"unit", channels_.At(channel).Ident},
                         {"command", command}};
  const std::string firmware(link::FirmwareVersionOf(channels_.At(channel).Ident));
  // Optional keys are added only when non-empty, so a line without an operator or lot simply lacks
  // those keys.
  if (!firmware.empty()) line["firmware"] = firmware;
  if (!operator_.empty()) line["operator"] = operator_;
  if (!lot_.empty()) line["lot"] = lot_;
  return line;
}

void ProductionRecord::JobRefused(std::string_view file, std::string_view reason) {
  if (!enabled_) return;
  nlohmann::json line = {
      {"time", TimeText()}, {"command", "refused"}, {"file", file}, {"reason", reason}};
  if (!operator_.empty()) line["operator"] = operator_;
  if (!lot_.empty()) line["lot"] = lot_;
  Append(line);
}

void ProductionRecord::Ended(const link::Outcome& outcome) {
  const int channel = outcome.Channel;
  const auto index = static_cast<std::size_t>(ChannelIndex(channel));
  const Start& start = starts_[index];
  // Nothing is written when the record is off or no operation was started on this channel.
  if (!enabled_ || !start.Run) return;
  nlohmann::json line = Line(channel, NameOf(*start.Run));
  if (!start.Fingerprint.empty()) line["fingerprint"] = start.Fingerprint;
  if (start.Retry) line["retry"] = true;
  const std::string_view result = ResultName(outcome.Kind);
  // seconds is the steady-clock difference over 1000: 2350 ms gives 2.35.
  line.update({{"result", result},
               {"code", outcome.ResultByte()},
               {"text", outcome.Text},
               {"text_en", view::English(outcome.Text)},
               {"chip", target_.ChipName},
               {"job", target_.ProductName},
               {"file_sum", fmt::format("0x{:08X}", job_.FileSum)},
               {"chip_checksum", fmt::format("0x{:04X}", job_.ChipChecksum())},
               {"flash_crc", fmt::format("0x{:04X}", job_.FlashCrc)},
               {"seconds", static_cast<double>(clock_.SteadyMillis() - start.Millis) / 1000.0}});
  // The callbacks run after the fixed fields, so they can overwrite any of them.
  if (SerialFields) SerialFields(channel, line);
  if (JobFields) JobFields(line);
  // ID bytes are joined as upper-case hex with no separators: 0x12 and 0xAB give "12AB".
  if (start.Run == Command::ReadChipId && outcome.Ok()) {
    std::string id;
    for (const std::uint8_t b : channels_.At(channel).ReadData) id += fmt::format("{:02X}", b);
    line["chip_id"] = id;
  }
  Append(line);
  // Emptying the slot means a repeated Ended for the same operation writes nothing.
  starts_[index] = {};
}

// The job is the one the unit holds, which this program may not know: the line says what the
// unit reported, and its counts.
void ProductionRecord::StandAloneChip(int channel, std::uint8_t result, std::string_view text,
                                      const nlohmann::json& fields) {
  if (!enabled_) return;
  const link::Channel& ch = channels_.At(channel);
  nlohmann::json line = Line(channel, "stand-alone");
  // Only wire::kResultDone counts as ok; a stand-alone chip is never recorded as a timeout.
  line.update({{"result", ResultName(result == wire::kResultDone ? link::OutcomeKind::Ok
                                                                 : link::OutcomeKind::Failed)},
               {"code", result},
               {"text", text},
               {"text_en", view::English(text)},
               {"ok_count", ch.OkCount},
               {"ng_count", ch.NgCount}});
  // Extras that are not an object are ignored; an object's keys replace same-named fields set
  // above.
  if (fields.is_object()) line.update(fields);
  Append(line);
}

void ProductionRecord::Append(nlohmann::json& line) {
  std::string error;
  // Every line still attempts its write; failure_ only decides whether the message is logged.
  if (!chain_.Append(CurrentFile(), line, error) && failure_.empty()) {
    // Said once, not at every chip.
    failure_ = fmt::format(texts::kRecordUnwritable, error);
    view_.log.LogLine(failure_);
  }
}

}  // namespace px800::app

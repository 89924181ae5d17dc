/*
 * Turns a RunReport into either an aligned text table with a closing tally or an indented JSON
 * document, and supplies the hex formatting those documents use for chip numbers and bytes. The
 * three tallies all count channels through one helper, so a StillBusy channel counts as failed in
 * both forms while its own name stays "timeout". PrintReport picks the form and flushes the
 * stream. ImageJson gathers the host's last load, job and target into the image object a report
 * may carry.
 */
#include "cli/Report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "view/Language.hpp"

namespace px800::cli {
namespace {

// Counts channels whose result is any of the given ones: with channels Ok, StillBusy and Failed,
// the set {Failed, StillBusy} gives 2.
int CountOf(const RunReport& report, std::initializer_list<ChannelResult> results) {
  return static_cast<int>(
      std::count_if(report.Channels.begin(), report.Channels.end(), [&](const ChannelReport& r) {
        return std::find(results.begin(), results.end(), r.Result) != results.end();
      }));
}

}  // namespace

std::string_view NameOf(ChannelResult result) {
  switch (result) {
    case ChannelResult::Ok:
      return "ok";
    case ChannelResult::Failed:
      return "failed";
    case ChannelResult::StillBusy:
      return "timeout";
    case ChannelResult::NotConnected:
      return "not-connected";
  }
  // Reached only when result holds a value outside the enumerators, so such a value is reported as
  // failed.
  return "failed";
}

int RunReport::Ok() const {
  return CountOf(*this, {ChannelResult::Ok});
}
int RunReport::Failed() const {
  return CountOf(*this, {ChannelResult::Failed, ChannelResult::StillBusy});
}
int RunReport::NotConnected() const {
  return CountOf(*this, {ChannelResult::NotConnected});
}

std::string Hex32(std::uint64_t value) {
  // At least eight upper-case digits, zero-padded: 0x1F gives 0x0000001F, while a wider value
  // keeps all its digits.
  return fmt::format("0x{:08X}", value);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) text += fmt::format("{:02X}", b);
  return text;
}

void PrintText(const RunReport& report, std::ostream& out) {
  if (!report.Channels.empty()) {
    out << fmt::format("\n{:>7}  {:<28} {:<14} {}\n", "channel", "port", "result", "message");
    for (const ChannelReport& r : report.Channels) {
      out << fmt::format("{:>7}  {:<28} {:<14} {}\n", r.Channel, r.Port, NameOf(r.Result),
                         view::Shown(r.Message));
    }
  }
  // Extra's keys follow the table in the object's key order, strings printed without their JSON
  // quotes and anything else as compact JSON.
  for (const auto& [key, value] : report.Extra.items()) {
    out << fmt::format("{}: {}\n", key,
                       value.is_string() ? value.get<std::string>() : value.dump());
  }
  out << fmt::format("{} ok, {} failed, {} not connected\n", report.Ok(), report.Failed(),
                     report.NotConnected());
}

void PrintJson(const RunReport& report, std::ostream& out) {
  nlohmann::json channels = nlohmann::json::array();
  for (const ChannelReport& r : report.Channels) {
    nlohmann::json channel{{"channel", r.Channel},       {"port", r.Port}, {"ident", r.Ident},
                           {"result", NameOf(r.Result)}, {"code", r.Code}, {"message", r.Message},
                           {"seconds", r.Seconds}};
    // Keys from a service read overwrite the fixed keys of the same name, such as result or
    // message.
    channel.update(r.Data);
    channels.push_back(std::move(channel));
  }
  nlohmann::json document{{"command", report.Command},
                          {"channels", std::move(channels)},
                          {"ok", report.Ok()},
                          {"failed", report.Failed()},
                          {"not_connected", report.NotConnected()}};
  if (report.Image) document["image"] = *report.Image;
  if (!report.Note.empty()) document["note"] = report.Note;
  // Extra goes in last, so any of its keys replaces a fixed one such as ok or image.
  document.update(report.Extra);
  out << document.dump(2) << '\n';
}

void PrintReport(const RunReport& report, bool json, std::ostream& out) {
  if (json) {
    PrintJson(report, out);
  } else {
    PrintText(report, out);
  }
  out.flush();
}

nlohmann::json ImageJson(app::Host& host) {
  const app::LoadReport& load = host.LastLoad();
  const data::JobSettings& job = host.Job();
  const data::TargetInfo& target = host.Target();
  nlohmann::json image{{"file", load.Path},
                       {"file_first", Hex32(job.FileFirst)},
                       {"file_last", Hex32(job.FileLast)},
                       {"stored", load.Count.InChip},
                       {"option_bytes", load.Count.OptionBytes},
                       {"skipped", load.Count.Skipped},
                       {"file_sum", Hex32(job.FileSum)},
                       {"flash_start", Hex32(target.FlashStart)},
                       {"data_end", Hex32(target.FlashEnd)},
                       {"flash_crc", fmt::format("0x{:04X}", job.FlashCrc)},
                       {"chip_checksum", fmt::format("0x{:04X}", job.ChipChecksum())}};
  // The skipped range is written only when some records were skipped, so its bounds never appear
  // as zeros.
  if (load.Count.Skipped > 0) {
    image["skipped_first"] = Hex32(load.Count.SkippedFirst);
    image["skipped_last"] = Hex32(load.Count.SkippedLast);
  }
  return image;
}

}  // namespace px800::cli

/*
 * Writes an operation as a stream of JSON lines, one object per event. The constructor connects to
 * the host's channel log and gauges. From then on, step lines and progress are emitted only while
 * running_ is set, and only for the channels named in Started. Started, then Ended for each
 * channel, then Summary, bound one run, and Summary clears running_. Every line carries the
 * schema, the event name and the seconds since begin_.
 */
#include "cli/EventStream.hpp"

#include <algorithm>

#include "view/Language.hpp"
#include "view/Logger.hpp"

namespace px800::cli {

EventStream::EventStream(app::Host& host, std::ostream& out) : host_(host), out_(out) {
  // The units' step lines, while an operation runs.
  host.View().log.ChannelLogged.Connect([this](int channel, std::string_view line) {
    // Lines from channels outside the run, or lines that arrive while no operation runs, are
    // dropped.
    if (!running_ || std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) {
      return;
    }
    const std::string text(line);
    Emit("step", {{"channel", channel}, {"text", text}, {"text_en", view::English(text)}});
  });
  host.View().gauges.Changed.Connect([this](int channel) {
    if (running_) Progress(channel);
  });
}

void EventStream::Emit(std::string_view event, nlohmann::json fields) {
  nlohmann::json line{{"schema", kSchema},
                      {"event", event},
                      {"t", std::chrono::duration<double>(Clock::now() - begin_).count()}};
  line.update(fields);
  // Invalid UTF-8 is replaced instead of throwing, and each line is flushed so that a reader sees
  // it at once.
  out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  out_.flush();
}

void EventStream::Progress(int channel) {
  if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) return;
  const auto index = static_cast<std::size_t>(ChannelIndex(channel));
  const int percent = host_.View().gauges.At(channel).Percent();
  const Clock::time_point now = Clock::now();
  // A progress event is emitted only when the percent has changed and at least kProgressEvery has
  // passed since the last event on that channel.
  if (percent == lastPercent_[index] || now - lastProgress_[index] < kProgressEvery) return;
  lastProgress_[index] = now;
  lastPercent_[index] = percent;
  Emit("progress", {{"channel", channel}, {"percent", percent}});
}

void EventStream::Searched(const std::vector<int>& listed, const std::vector<std::string>& ports) {
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Ports are matched to channels by position; a channel with no port at its position is
    // reported with an empty port.
    const link::Channel& ch = host_.Channels().At(listed[i]);
    Emit("unit", {{"channel", listed[i]},
                  {"port", i < ports.size() ? ports[i] : std::string()},
                  {"found", ch.LinkConnected},
                  {"ident", ch.Ident}});
  }
}

void EventStream::Started(std::string_view command, const std::vector<int>& channels,
                          const std::string& fingerprint) {
  channels_ = channels;
  running_ = true;
  // Setting the value to -1 makes the first gauge change of the new run count as a change.
  for (const int n : channels) lastPercent_[static_cast<std::size_t>(ChannelIndex(n))] = -1;
  nlohmann::json fields{{"command", command}, {"channels", channels}};
  if (!fingerprint.empty()) fields["fingerprint"] = fingerprint;
  Emit("start", std::move(fields));
}

void EventStream::Ended(const ChannelReport& r) {
  Emit("result", {{"channel", r.Channel},
                  {"result", NameOf(r.Result)},
                  {"code", r.Code},
                  {"text", r.Message},
                  {"text_en", view::English(r.Message)},
                  {"seconds", r.Seconds}});
}

void EventStream::Summary(const RunReport& report, int exitStatus) {
  // running_ is cleared before the summary is written, so late step lines and gauge changes are
  // dropped.
  running_ = false;
  nlohmann::json fields{{"command", report.Command},
                        {"ok", report.Ok()},
                        {"failed", report.Failed()},
                        {"not_connected", report.NotConnected()},
                        {"exit_status", exitStatus}};
  // update overwrites any field of the same name, so keys in Extra replace the standard counts.
  fields.update(report.Extra);
  if (!report.Note.empty()) fields["note"] = report.Note;
  Emit("summary", std::move(fields));
}

}  // namespace px800::cli

#include "cli/OperationCommand.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/EventLoop.hpp"
#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "app/texts.hpp"
#include "cli/CliUi.hpp"
#include "cli/EventStream.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/FileFormats.hpp"
#include "cli/LiveOutput.hpp"
#include "cli/LoadForCommand.hpp"
#include "cli/Report.hpp"
#include "cli/UnitSession.hpp"
#include "data/AppFolder.hpp"
#include "data/ChipSelection.hpp"
#include "data/JobFingerprint.hpp"
#include "optionbytes/OptionBytes.hpp"
#include "serial/Devices.hpp"

namespace px800::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoAnswer = "no answer to the search";
constexpr std::string_view kNoPort = "no port is listed for this channel";
constexpr std::string_view kNoResult = "no result within --timeout";
constexpr std::string_view kNotStarted = "the unit was busy: nothing was started";

struct CommandInfo {
  bool NeedsImage;
  bool Operation;                   // starts something on the units
  bool OneChannel;                  // a service read on one channel
  std::optional<app::Command> Run;  // the operation, when it is one
};

// "ports" and "search" only find the units; every other verb is an operation of the table.
std::optional<CommandInfo> Find(std::string_view command) {
  if (command == "ports" || command == "search") return CommandInfo{false, false, false};
  const std::optional<app::Command> run = app::CommandNamed(command);
  if (!run) return std::nullopt;
  const app::CommandInfo& info = app::InfoOf(*run);
  return CommandInfo{info.NeedsImage, true, info.OneChannel, *run};
}

std::chrono::milliseconds Seconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// One run of a command: the loop, the ports, the Host, and what is printed.
class Session {
 public:
  Session(const OperationOptions& options, const CommandInfo& info, const std::string& appDir,
          std::ostream& out, std::ostream& err)
      : options_(options),
        info_(info),
        appDir_(appDir),
        out_(out),
        err_(err),
        deadline_(Clock::now() + Seconds(options.TimeoutSeconds)),
        session_({appDir, options.SysfsRoot, options.Json || options.Events, options.KeepGoing,
                  options.Offset, options.ContinueOnDifference},
                 out, err) {
    if (options.Events) events_.emplace(host_, out);
  }

  int Run() {
    // The window's start-up: the log settings, the start values, the port list; its shut-down
    // at the end, whatever the outcome: the ports closed, the log written as configured. A
    // missing firmware file matters only to a unit that needs it, which says so.
    host_.Firmware().BoxWhenMissing = false;
    session_.FormShow();
    session_.SetRecord(options_.RecordFile, options_.NoRecord);
    const int status = RunStarted();
    session_.FormClose();
    return status;
  }

 private:
  int RunStarted() {
    if (const auto status = Prepare()) return *status;
    if (options_.Command == "ports") return Ports();
    Search();
    if (events_) events_->Searched(Listed(), PortNames());
    if (info_.Operation) StartAndWait();
    live_.Finish();
    session_.ClosePorts();
    const RunReport report = Report();
    const int status = ExitStatus(report);
    if (events_) {
      events_->Summary(report, status);
    } else {
      PrintReport(report, options_.Json, out_);
    }
    if ((options_.Json || events_) && !report.Note.empty()) err_ << report.Note << '\n';
    return status;
  }

  std::vector<std::string> PortNames() {
    std::vector<std::string> ports;
    for (const int n : Listed()) ports.push_back(devices_.PortOf(n));
    return ports;
  }

  // The job as the command will send it must be the one expected.
  std::optional<int> CheckFingerprint() {
    if (options_.ExpectFingerprint.empty()) return std::nullopt;
    const auto expected = data::ParseFingerprint(options_.ExpectFingerprint);
    if (!expected) {
      err_ << fmt::format("--expect-fingerprint \"{}\" is not 8 hex digits.\n",
                          options_.ExpectFingerprint);
      return kExitUsage;
    }
    // Program sends the settings as they stand; the others collect them first.
    const std::uint32_t actual =
        info_.Run == app::Command::Program
            ? data::JobFingerprint(host_.Target(), host_.Job(), host_.Images(),
                                   host_.Serials().RuleBytes())
            : host_.Fingerprint().Value();
    if (actual == *expected) return std::nullopt;
    err_ << fmt::format(
        "The job's fingerprint is {}, not {} as expected: nothing was sent to the units.\n",
        data::FingerprintText(actual), data::FingerprintText(*expected));
    return kExitUsage;
  }

  // The chip, the file and the numbers, before anything is sent.
  std::optional<int> Prepare() {
    // As an operator would: the job (a project, or a chip and its file), then the settings
    // and the option bytes.
    if (info_.Operation) {
      if (const auto status = !options_.Project.empty() ? LoadProject() : SelectChipAndFile()) {
        return status;
      }
      if (const auto status = ApplyControls()) return status;
      if (const auto status = UseSerialRule()) return status;
      if (const auto status = LoadOptionBytes()) return status;
      if (const auto status = CheckFingerprint()) return status;
    }
    if (!info_.OneChannel) {
      host_.ChooseChannels(options_.Channels);
      devices_.ChooseChannels(options_.Channels);
    }
    if (info_.Run == app::Command::ReadMemory && !FormatByExtension(options_.Out)) {
      err_ << "--out must name a .bin, .hex, .s19, .srec or .mot file.\n";
      return kExitUsage;
    }
    if (info_.OneChannel && !IsChannel(options_.Channel)) {
      err_ << fmt::format("--channel {} is not a channel from 1 to {}.\n", options_.Channel,
                          kChannelCount);
      return kExitUsage;
    }
    if (info_.Run == app::Command::ReadAddress) SetReadRange();
    return std::nullopt;
  }

  std::optional<int> SelectChipAndFile() {
    const auto& entries = data::kChipMenuEntries;
    if (std::find(entries.begin(), entries.end(), options_.Chip) == entries.end()) {
      err_ << fmt::format(
          "--chip must name a chip of the menu ({}), or --project a project file.\n",
          fmt::join(entries, ", "));
      return kExitUsage;
    }
    host_.ChipMenuClick(options_.Chip);
    if (!info_.NeedsImage) return std::nullopt;
    if (options_.File.empty()) {
      err_ << "--file names the object file, or --project a project file.\n";
      return kExitUsage;
    }
    return LoadForCommand(host_, options_.File, options_.Strict, "nothing was sent to the units",
                          err_);
  }

  // The whole job from a project file, which must check out.
  std::optional<int> LoadProject() {
    host_.Projects().CommandLineMode = true;
    if (const app::ActionResult loaded = host_.LoadProject(options_.Project); !loaded) {
      err_ << fmt::format("{}: {}\n", options_.Project, loaded.Text());
      return ExitStatusOf(loaded);
    }
    return std::nullopt;
  }

  // The rule the chips are numbered by, and how.
  std::optional<int> UseSerialRule() {
    app::SerialAssigner& serials = host_.Serials();
    if (options_.SnBlock) serials.BlockSize = *options_.SnBlock;
    serials.ReuseWhenInDoubt = options_.SnReuseFailed;
    if (options_.SnRule.empty()) return std::nullopt;
    // A rule that cannot be used is said in its box, on err.
    const app::ActionResult used = host_.SetSerialRule(options_.SnRule);
    return used ? std::nullopt : std::optional<int>(ExitStatusOf(used));
  }

  std::optional<int> ApplyControls() {
    return ApplyControlOptions(host_, options_.Controls, host_.Target().ChipName, err_);
  }

  std::optional<int> LoadOptionBytes() {
    if (options_.OptionBytesFile.empty()) return std::nullopt;
    if (info_.Run == app::Command::Auto && !host_.View().controls.CheckBoxOpt.Checked()) {
      err_ << fmt::format(
          "Auto writes no option bytes for {} (it has none, or --no-program-option-bytes): "
          "--option-bytes would not reach the units.\n",
          host_.Target().ChipName);
      return kExitUsage;
    }
    return LoadOptionBytesForCommand(host_, options_.OptionBytesFile, true,
                                     "nothing was sent to the units", err_);
  }

  // The unit reads from a multiple of 16, 16 to 4096 bytes, and shows them in rows of 16.
  void SetReadRange() {
    const std::uint32_t address = options_.ReadAddress & ~0xFu;
    const std::uint32_t count =
        (std::clamp<std::uint32_t>(options_.ReadCount, 16, 4096) + 15) & ~0xFu;
    if (address != options_.ReadAddress) {
      err_ << fmt::format("note: reading from 0x{:08X}, the multiple of 16 at or below 0x{:08X}.\n",
                          address, options_.ReadAddress);
    }
    if (count != options_.ReadCount) {
      err_ << fmt::format("note: reading {} bytes instead of {} (16 to 4096, in rows of 16).\n",
                          count, options_.ReadCount);
    }
    host_.Job().ReadAddress = address;
    host_.Job().ReadCount = static_cast<std::uint16_t>(count);
  }

  int Ports() {
    const auto& items = host_.View().controls.ComboBoxCOM.Items();
    const std::string source = devices_.PortListNote().empty() && !items.empty()
                                   ? (HasConfigFile() ? "ConfigKpg.ini" : "scan")
                                   : "";
    if (options_.Json) {
      nlohmann::json ports = nlohmann::json::array();
      for (std::size_t i = 0; i < items.size(); ++i) {
        ports.push_back({{"channel", i + 1}, {"port", items[i]}, {"source", source}});
      }
      nlohmann::json document{{"command", "ports"}, {"ports", ports}};
      if (!devices_.PortListNote().empty()) document["note"] = devices_.PortListNote();
      out_ << document.dump(2) << '\n';
    } else {
      // The note is one of the pane's lines, printed as it came.
      for (std::size_t i = 0; i < items.size(); ++i) {
        out_ << fmt::format("{:>7}  {:<28} {}\n", i + 1, items[i], source);
      }
    }
    return items.empty() ? kExitNoUnit : kExitOk;
  }

  bool HasConfigFile() const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(appDir_) / "ConfigKpg.ini", ec);
  }

  // The window's timers: reply time-outs, and the first search 50 ms after start. The search
  // ends when every port it opened has answered, or at the search time-out.
  void Search() {
    session_.StartTimers();
    session_.WaitForSearch(Seconds(options_.SearchTimeoutSeconds), deadline_);
    session_.StopSearchTimer();
  }

  // Refused, with the box that says why on err, when the Host's checks fail.
  app::ActionResult Start() {
    return info_.Run ? host_.Start(*info_.Run, options_.Channel) : app::ActionResult::Done();
  }

  void StartAndWait() {
    if (host_.LinkedCount() == 0) return;
    if (info_.OneChannel && !host_.Channels().At(options_.Channel).LinkConnected) {
      // A read on a channel without a unit would only wait for its time-out.
      channelMissing_ = true;
      err_ << fmt::format("{} (channel {})\n", app::texts::kConnectDevice, options_.Channel);
      return;
    }
    const auto startTime = Clock::now();
    if (app::ActionResult started = Start(); !started) {
      refusal_ = std::move(started);
      return;
    }
    for (int n = 1; n <= kChannelCount; ++n) {
      if (host_.Channels().At(n).ChannelBusy) started_.push_back(n);
    }
    live_.Started(started_);
    if (events_) events_->Started(options_.Command, started_, host_.Fingerprint().Sent);
    loop_.RunUntil(
        [&] {
          bool all = true;
          for (int n : started_) {
            if (host_.Channels().At(n).ChannelBusy) {
              all = false;
            } else if (!finished_.contains(n)) {
              finished_[n] = std::chrono::duration<double>(Clock::now() - startTime).count();
              if (events_) events_->Ended(ReportOf(n));
            }
          }
          return all;
        },
        deadline_);
    const link::Channel& ch = host_.Channels().At(options_.Channel);
    if (info_.Run == app::Command::ReadMemory && Started(options_.Channel) && !ch.ChannelBusy &&
        ch.LastResult == 0) {
      saved_ = host_.FileSaveBtnClick(options_.Out, *FormatByExtension(options_.Out));
    }
  }

  bool Started(int channel) const {
    return std::find(started_.begin(), started_.end(), channel) != started_.end();
  }

  // Every channel that has a port, and every one --channels names, or the service read's
  // channel. A channel named that has no port is a unit missing, not one left out.
  std::vector<int> Listed() {
    if (info_.OneChannel) return {options_.Channel};
    std::vector<int> listed = session_.Listed();
    for (const int n : options_.Channels) {
      if (std::find(listed.begin(), listed.end(), n) == listed.end()) listed.push_back(n);
    }
    std::sort(listed.begin(), listed.end());
    return listed;
  }

  ChannelReport ReportOf(int n) {
    const link::Channel& ch = host_.Channels().At(n);
    ChannelReport r{n, devices_.PortOf(n), ch.Ident};
    if (!ch.LinkConnected && !Started(n)) {
      r.Result = ChannelResult::NotConnected;
      const std::string& line = live_.SearchLine(n);
      if (channelMissing_) {
        r.Message = app::texts::kConnectDevice;
      } else if (r.Port.empty()) {
        r.Message = kNoPort;
      } else {
        r.Message = line.empty() ? std::string(kNoAnswer) : line;
      }
      return r;
    }
    if (!info_.Operation) {
      r.Result = ChannelResult::Ok;
      r.Message = ch.Ident;
      return r;
    }
    if (!Started(n)) {
      r.Result = ChannelResult::Failed;
      r.Message = kNotStarted;
      return r;
    }
    r.Seconds = finished_.contains(n) ? finished_[n] : 0;
    if (ch.ChannelBusy) {
      r.Result = ChannelResult::StillBusy;
      r.Message = live_.OperationLine(n);
      if (r.Message.empty()) r.Message = kNoResult;
      return r;
    }
    const link::Outcome& outcome = host_.LastOutcome(n);
    r.Message = outcome.Text;
    r.Result = outcome.Ok() ? ChannelResult::Ok : ChannelResult::Failed;
    r.Code = outcome.ResultByte();
    if (r.Result == ChannelResult::Ok) AddReadData(ch, r);
    return r;
  }

  // What a service read got, for the JSON document (the text shows it in the pane's lines).
  void AddReadData(const link::Channel& ch, ChannelReport& r) {
    const std::optional<app::Command> c = info_.Run;
    if (c == app::Command::ReadChipId) r.Data["chip_id"] = HexBytes(ch.ReadData);
    if (c == app::Command::ReadOptionBytes) {
      const auto values = optionbytes::ReadValues(ch.ReadData, host_.Target().OptionByteCount);
      r.Data["option_bytes"] = HexBytes(values);
      r.Data["option_byte_image"] = HexBytes(ch.ReadData);  // values and complements, as read
      r.Message = values.empty() ? "the chip has no option bytes"
                                 : fmt::format("option bytes {:02X}", fmt::join(values, " "));
    }
    if (c == app::Command::ReadAddress) {
      r.Data["address"] = Hex32(host_.Job().ReadAddress);
      r.Data["bytes"] = HexBytes(ch.ReadData);
      r.Message =
          fmt::format("{} bytes from 0x{:08X}", ch.ReadData.size(), host_.Job().ReadAddress);
    }
    if (c == app::Command::ReadMemory) {
      r.Data["out"] = options_.Out;
      if (!saved_) {
        r.Result = ChannelResult::Failed;
        r.Message = saved_.Text();
      }
    }
  }

  RunReport Report() {
    RunReport report{options_.Command};
    if (info_.NeedsImage) report.Image = ImageJson(host_);
    // The job the units were sent, or would have been.
    if (info_.Operation && host_.Target().ChipSelected) {
      report.Extra["fingerprint"] =
          host_.Fingerprint().Sent.empty() ? host_.Fingerprint().Text() : host_.Fingerprint().Sent;
    }
    report.Note = devices_.PortListNote();
    for (const int n : Listed()) report.Channels.push_back(ReportOf(n));
    return report;
  }

  int ExitStatus(const RunReport& report) {
    if (refusal_) return ExitStatusOf(*refusal_);
    if (host_.LinkedCount() == 0 || channelMissing_) return kExitNoUnit;
    if (report.Failed() > 0) return kExitFailed;
    if (report.NotConnected() > 0 && !options_.AllowMissing) return kExitFailed;
    return kExitOk;
  }

  const OperationOptions& options_;
  const CommandInfo& info_;
  const std::string appDir_;
  std::ostream& out_;
  std::ostream& err_;
  const Clock::time_point deadline_;
  UnitSession session_;
  app::EventLoop& loop_ = session_.Loop();
  serial::Devices& devices_ = session_.Devices();
  app::Host& host_ = session_.Host();
  LiveOutput& live_ = session_.Live();
  std::vector<int> started_;
  std::map<int, double> finished_;
  std::optional<app::ActionResult> refusal_;  // why the Host did not start the command
  bool channelMissing_ = false;               // the service read's channel has no unit
  app::ActionResult saved_;                   // how read-memory's file was written
  std::optional<EventStream> events_;
};

}  // namespace

std::optional<std::string> UsableAppDir(const std::string& option, std::ostream& err) {
  const data::AppFolder folder = data::FindAppFolder(option);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder.Path, ec)) {
    err << fmt::format("The application folder \"{}\" ({}) is not a folder.\n", folder.Path,
                       folder.Source);
    return std::nullopt;
  }
  return folder.Path;
}

int RunOperation(const OperationOptions& options, std::ostream& out, std::ostream& err) {
  const std::optional<CommandInfo> info = Find(options.Command);
  if (!info) {
    err << fmt::format("Unknown command \"{}\".\n", options.Command);
    return kExitUsage;
  }
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  Session session(options, *info, *appDir, out, err);
  return session.Run();
}

}  // namespace px800::cli

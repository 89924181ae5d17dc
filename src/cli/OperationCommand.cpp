#include "cli/OperationCommand.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/EventLoop.hpp"
#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "cli/CliUi.hpp"
#include "cli/ConvertCommand.hpp"
#include "data/ChipSelection.hpp"
#include "serial/Devices.hpp"

namespace px800::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct CommandInfo {
  bool NeedsChip;
  bool NeedsImage;
  bool Operation;  // starts something on the units
  bool FirstChannelOnly;
};

const std::map<std::string, CommandInfo, std::less<>>& Commands() {
  static const std::map<std::string, CommandInfo, std::less<>> commands{
      {"ports", {false, false, false, false}},
      {"search", {false, false, false, false}},
      {"auto", {true, true, true, false}},
      {"program", {true, true, true, false}},
      {"verify", {true, true, true, false}},
      {"download", {true, true, true, false}},
      {"erase", {true, false, true, false}},
      {"blank-check", {true, false, true, false}},
      {"write-option-bytes", {true, false, true, false}},
      {"read-chip-id", {true, false, true, true}},
      {"read-memory", {true, false, true, true}},
      {"read-option-bytes", {true, false, true, true}},
      {"read-address", {false, false, true, true}},
  };
  return commands;
}

struct Report {
  int Channel = 0;
  std::string Port;
  std::string Ident;
  std::string Result;
  int Code = 0;
  std::string Message;
  double Seconds = 0;
};

// Prints the pane's lines as they come and, on a terminal, a progress bar per channel below
// them.
class LiveOutput {
 public:
  LiveOutput(app::Host& host, std::ostream& out, bool quiet)
      : host_(host), out_(out), quiet_(quiet), terminal_(!quiet && ::isatty(STDOUT_FILENO)) {
    host.View().memo.Changed.Connect([this](const view::InfoMemo::Change& change) {
      if (change.What != view::InfoMemo::Change::Kind::Appended) return;
      const std::string& line = host_.View().memo.Lines()[change.Index];
      NoteChannelLine(line);
      if (quiet_) return;
      if (terminal_ && barShown_) out_ << "\r\033[K";
      out_ << line << '\n';
      barShown_ = false;
      if (terminal_) DrawBar();
    });
    host.View().gauges.Changed.Connect([this](int) {
      if (terminal_) DrawBar();
    });
  }
  void Track(std::vector<int> channels) { tracked_ = std::move(channels); }
  const std::string& LastLine(int channel) { return lastLine_[channel]; }
  void Finish() {
    if (terminal_ && barShown_) out_ << '\n';
    out_.flush();
  }

 private:
  void NoteChannelLine(const std::string& line) {
    if (const auto split = view::SplitChannelLine(line)) {
      lastLine_[split->first] = std::string(split->second);
    }
  }
  void DrawBar() {
    if (tracked_.empty()) return;
    std::string bar = "\r";
    for (int n : tracked_) {
      bar += fmt::format("[{}:{:3}%] ", n, host_.View().gauges.At(n).Percent());
    }
    out_ << bar << std::flush;
    barShown_ = true;
  }

  app::Host& host_;
  std::ostream& out_;
  bool quiet_;
  bool terminal_;
  bool barShown_ = false;
  std::vector<int> tracked_;
  std::map<int, std::string> lastLine_;
};

void Start(app::Host& host, std::string_view command) {
  if (command == "auto") host.AutoSpdBtnClick();
  if (command == "program") host.SpdBtnProgClick();
  if (command == "verify") host.SpdBtnVerifyClick();
  if (command == "download") host.SpdBtnDownLoadClick();
  if (command == "erase") host.SpdBtnEraseClick();
  if (command == "blank-check") host.SpdBtnBlankChkClick();
  if (command == "write-option-bytes") host.SpdBtnWrtOPBClick();
  if (command == "read-chip-id") host.ReadMG32xxChipID1Click();
  if (command == "read-memory") host.ReadChipMemory1Click();
  if (command == "read-option-bytes") host.ReadOptionByte1Click();
  if (command == "read-address") host.ReadAddress1Click();
}

}  // namespace

std::string ResolveAppDir(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* home = std::getenv("PX800_HOME"); home != nullptr && *home != '\0') return home;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

int RunOperation(const OperationOptions& options, std::ostream& out, std::ostream& err) {
  const auto found = Commands().find(options.Command);
  if (found == Commands().end()) {
    err << fmt::format("Unknown command \"{}\".\n", options.Command);
    return kExitUsage;
  }
  const CommandInfo& info = found->second;
  const auto deadline = Clock::now() + std::chrono::milliseconds(
                                           static_cast<long long>(options.TimeoutSeconds * 1000));

  const std::string appDir = ResolveAppDir(options.AppDir);
  app::EventLoop loop;
  const app::SystemClock clock;
  CliUi ui(err, false, options.Offset, options.ContinueOnDifference);
  serial::Devices devices(loop.Dispatcher(), appDir, options.SysfsRoot,
                          [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
  link::SeededRandom random(std::random_device{}());
  app::Host host(clock, ui, devices, random);
  devices.Bind({&host.Channels(), &host.Messages(), &host.Identification(), &host.View(),
                [&host](int n) { host.Transmitter().SendIdentify(n); },
                [&host](int n, std::span<const std::uint8_t> b) { host.ReceiveData(n, b); }});
  host.DeviceCount = [&devices] { return devices.DeviceCount(); };
  LiveOutput live(host, out, options.Json);

  if (info.NeedsChip || !options.Chip.empty()) {
    const auto& entries = data::kChipMenuEntries;
    if (std::find(entries.begin(), entries.end(), options.Chip) == entries.end()) {
      err << fmt::format("--chip must name a chip of the menu: {}\n", fmt::join(entries, ", "));
      return kExitUsage;
    }
    host.ChipMenuClick(options.Chip);
  }
  if (info.NeedsImage) {
    if (options.File.empty()) {
      err << "--file names the object file to program.\n";
      return kExitUsage;
    }
    host.FileOpenBtnClick(options.File);
    if (ui.Failed()) return kExitUsage;
  }
  if (options.Command == "read-memory" && !FormatByExtension(options.Out)) {
    err << "--out must name a .bin, .hex, .s19, .srec or .mot file.\n";
    return kExitUsage;
  }
  host.Job().ReadAddress = options.ReadAddress & ~0xFu;
  host.Job().ReadCount =
      static_cast<std::uint16_t>(std::clamp<std::uint32_t>(options.ReadCount, 16, 4096));

  if (options.Command == "ports") {
    devices.LoadPortList();
    const auto& items = host.View().controls.ComboBoxCOM.Items();
    const bool fromFile = std::filesystem::exists(std::filesystem::path(appDir) / "ConfigKpg.ini");
    nlohmann::json ports = nlohmann::json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string source = fromFile ? "ConfigKpg.ini" : "scan";
      if (options.Json) {
        ports.push_back({{"channel", i + 1}, {"port", items[i]}, {"source", source}});
      } else {
        out << fmt::format("{:>7}  {:<28} {}\n", i + 1, items[i], source);
      }
    }
    if (options.Json) out << nlohmann::json{{"command", "ports"}, {"ports", ports}}.dump(2) << '\n';
    return items.empty() ? kExitNoUnit : kExitAllOk;
  }

  // The window's timers: reply time-outs, and the first search 50 ms after start.
  loop.AddTimer(std::chrono::milliseconds(10), [&host] { host.Timer1Timer(); });
  std::size_t timer2 = 0;
  timer2 = loop.AddTimer(std::chrono::milliseconds(50), [&] {
    if (!host.Timer2Timer()) loop.SetTimerEnabled(timer2, false);
  });
  host.FindDevices = [&devices] { devices.BitBtnFindDevClick(); };
  host.SearchPending = true;
  // The search ends when every port it opened has answered, or at the search time-out.
  const auto searchEnd = std::min(
      deadline, Clock::now() + std::chrono::milliseconds(
                                   static_cast<long long>(options.SearchTimeoutSeconds * 1000)));
  loop.RunUntil(
      [&] {
        if (host.SearchPending) return false;
        int opened = 0;
        for (int n = 1; n <= devices.DeviceCount(); ++n) opened += devices.Port(n).IsOpen();
        return host.Identification().LinkedCount >= opened;
      },
      searchEnd);
  loop.SetTimerEnabled(timer2, false);

  std::vector<int> started;
  const auto startTime = Clock::now();
  std::map<int, double> finished;
  if (info.Operation && host.Identification().LinkedCount > 0) {
    Start(host, options.Command);
    for (int n = 1; n <= kChannelCount; ++n) {
      if (host.Channels().At(n).ChannelBusy) started.push_back(n);
    }
    live.Track(started);
    loop.RunUntil(
        [&] {
          bool all = true;
          for (int n : started) {
            if (host.Channels().At(n).ChannelBusy) {
              all = false;
            } else if (!finished.contains(n)) {
              finished[n] = std::chrono::duration<double>(Clock::now() - startTime).count();
            }
          }
          return all;
        },
        deadline);
    if (options.Command == "read-memory" && !host.Channels().At(1).ChannelBusy &&
        host.Channels().At(1).LastResult == 0) {
      host.FileSaveBtnClick(options.Out, *FormatByExtension(options.Out));
    }
  }
  live.Finish();
  devices.CloseAll();

  // The report: every channel of the list.
  std::vector<Report> reports;
  const auto& items = host.View().controls.ComboBoxCOM.Items();
  const int listed =
      info.FirstChannelOnly ? 1 : std::min<int>(devices.DeviceCount(), kChannelCount);
  int ok = 0;
  int failed = 0;
  for (int n = 1; n <= listed; ++n) {
    const link::Channel& ch = host.Channels().At(n);
    Report r;
    r.Channel = n;
    r.Port = n <= static_cast<int>(items.size()) ? items[static_cast<std::size_t>(n - 1)]
                                                 : devices.Port(n).CommName();
    r.Ident = ch.Ident;
    r.Message = live.LastLine(n);
    const bool wasStarted = std::find(started.begin(), started.end(), n) != started.end();
    if (!ch.LinkConnected && !wasStarted) {
      r.Result = "not-connected";
    } else if (!info.Operation) {
      r.Result = "ok";
    } else if (!wasStarted) {
      r.Result = "not-connected";
    } else if (ch.ChannelBusy) {
      r.Result = "timeout";
    } else {
      r.Result = ch.LastResult == 0 ? "ok" : "failed";
      r.Code = ch.LastResult;
    }
    r.Seconds = finished.contains(n) ? finished[n] : 0;
    if (r.Result == "ok") ++ok;
    if (r.Result == "failed" || r.Result == "timeout") ++failed;
    reports.push_back(std::move(r));
  }

  if (options.Json) {
    nlohmann::json channels = nlohmann::json::array();
    for (const Report& r : reports) {
      channels.push_back({{"channel", r.Channel},
                          {"port", r.Port},
                          {"ident", r.Ident},
                          {"result", r.Result},
                          {"code", r.Code},
                          {"message", r.Message},
                          {"seconds", r.Seconds}});
    }
    out << nlohmann::json{{"command", options.Command},
                          {"channels", channels},
                          {"ok", ok},
                          {"failed", failed}}
               .dump(2)
        << '\n';
  } else {
    out << fmt::format("\n{:>7}  {:<28} {:<14} {}\n", "channel", "port", "result", "message");
    for (const Report& r : reports) {
      out << fmt::format("{:>7}  {:<28} {:<14} {}\n", r.Channel, r.Port, r.Result, r.Message);
    }
  }
  out.flush();
  if (host.Identification().LinkedCount == 0) return kExitNoUnit;
  return failed > 0 ? kExitSomeFailed : kExitAllOk;
}

}  // namespace px800::cli

/*
 * Owns one TComm per channel and drives the ports through loading the port list, the search and
 * the off-line restart. Bind must be called before any method that reaches the view, channels or
 * messages, because those methods dereference the Context pointers that Bind stores. Bind also
 * routes each port's received bytes, hang-up requests and notices back here, tagged with the
 * channel number. LoadPortList fills the COM combo box and deviceCount_, and SearchDevices and
 * OpenListedPorts then give channel n the combo's n-th entry.
 */
#include "serial/Devices.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "data/FileIo.hpp"
#include "serial/PortList.hpp"
#include "serial/texts.hpp"

namespace px800::serial {
namespace {

// Set as each searched or reopened channel's RxTimeout.
constexpr std::uint16_t kSearchTimeout = 300;
constexpr auto kSettle = std::chrono::milliseconds(50);
constexpr auto kBetweenRequests = std::chrono::milliseconds(20);
constexpr auto kBeforeRestart = std::chrono::milliseconds(30);

}  // namespace

Devices::Devices(Dispatcher dispatch, std::filesystem::path appDir, std::filesystem::path sysfsRoot,
                 Sleep sleep)
    : appDir_(std::move(appDir)), sysfsRoot_(std::move(sysfsRoot)), sleep_(std::move(sleep)) {
  for (auto& port : ports_) {
    // Every slot gets a port here, so Port(n) never meets a null pointer for a channel in range.
    port = std::make_unique<TComm>(dispatch);
    port->ProgrammerLine();
  }
}

Devices::~Devices() {
  CloseAll();
}

void Devices::Bind(Context context) {
  context_ = std::move(context);
  for (int n = 1; n <= kChannelCount; ++n) {
    TComm::Events& events = Port(n).Handlers();
    // Each handler captures this and its own channel number, so a port's events arrive here as
    // calls for that channel.
    events.OnReceiveData = [this, n](std::span<const std::uint8_t> bytes) {
      if (context_.ReceiveData) context_.ReceiveData(n, bytes);
    };
    events.OnRequestHangup = [this, n] { RequestHangup(n); };
    events.OnNotice = [this](const std::string& line) { Log(line); };
  }
}

void Devices::Log(const std::string& line) {
  if (context_.View != nullptr) context_.View->log.LogLine(line);
}

bool Devices::SendData(int channel, std::span<const std::uint8_t> bytes) {
  return IsChannel(channel) && Port(channel).SendData(bytes);
}

void Devices::CloseAll() {
  for (auto& port : ports_) port->ClosePort();
}

// All ports share one deadline. Each port waits only for what is left of timeout, clamped at zero,
// so the total wait stays near timeout however many ports are open.
bool Devices::WaitSent(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  bool all = true;
  for (auto& port : ports_) {
    if (!port->IsOpen()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // WaitSent runs before all is tested, so later ports are still waited for after one has
    // failed.
    all = port->WaitSent(std::max(left, std::chrono::milliseconds(0))) && all;
  }
  return all;
}

void Devices::LoadPortList() {
  view::Control& combo = context_.View->controls.ComboBoxCOM;
  std::vector<std::string> ports;
  const std::filesystem::path config = appDir_ / "ConfigKpg.ini";
  portListNote_.clear();
  std::error_code ec;
  // If ConfigKpg.ini exists, it decides the list even when it cannot be read or names no port. The
  // USB scan runs only when the file is absent.
  if (std::filesystem::exists(config, ec)) {
    data::FileContents contents;
    std::string error;
    if (!data::ReadWholeFile(config.string(), contents, error)) {
      // Why no port is searched, wherever the note is shown.
      portListNote_ = error;
    } else {
      const ConnectionFile file = ParseConnectionFile(contents.Text());
      for (const auto& line : file.IgnoredLines) Log(fmt::format(texts::kIgnoredDevLine, line));
      ports = file.Ports;
      if (ports.empty()) {
        portListNote_ = fmt::format(texts::kNoPortInFile, config.string());
        if (file.HeaderOnFirstLine && !file.HeaderFound) portListNote_ += texts::kHeaderOnFirstLine;
      }
    }
    // This is set from the file's count even when the count is zero; a scan that finds nothing
    // leaves the previous count in place.
    deviceCount_ = static_cast<int>(ports.size());
  } else {
    ports = ScanSerialPorts(sysfsRoot_);
    if (!ports.empty()) deviceCount_ = static_cast<int>(ports.size());
    if (ports.empty()) {
      portListNote_ = NoAdapterNote(appDir_.string(), sysfsRoot_);
    }
  }
  if (!portListNote_.empty()) Log(portListNote_);
  combo.SetItems(ports);
  if (!ports.empty()) {
    // The combo shows the last port. When a config file lists nothing, the combo's text is left as
    // it was.
    combo.SetText(ports.back());
  } else if (!std::filesystem::exists(config, ec)) {
    combo.SetText(std::string(texts::kNoPorts));
  }
  // If more ports are listed than kChannelCount, only the first kChannelCount channels are used.
  deviceCount_ = std::min(deviceCount_, kChannelCount);
}

void Devices::BitBtnFindDevClick() {
  for (int n = 1; n <= kChannelCount; ++n) {
    Port(n).ClosePort();
    link::Channel& ch = context_.Channels->At(n);
    ch.LinkConnected = false;
    ch.ChannelBusy = false;
  }
  context_.View->controls.ComboBoxCOM.SetItems({});
  LoadPortList();
  SearchDevices();
}

bool Devices::Chosen(int channel) const {
  return chosen_.empty() || std::find(chosen_.begin(), chosen_.end(), channel) != chosen_.end();
}

void Devices::SearchDevices() {
  // A zero count becomes 1, so channel 1 is still asked to identify itself after the settle.
  if (deviceCount_ == 0) deviceCount_ = 1;
  const std::vector<std::string> items = context_.View->controls.ComboBoxCOM.Items();
  view::Presentation& view = *context_.View;
  for (std::string& port : assigned_) port.clear();
  if (!items.empty()) {
    context_.Identification->LinkedCount = 0;
    // Limited to as many channels as both the combo list and deviceCount_ allow; unchosen channels
    // are skipped and left as they were.
    const int count = std::min(static_cast<int>(items.size()), deviceCount_);
    for (int n = 1; n <= count; ++n) {
      if (!Chosen(n)) continue;
      TComm& port = Port(n);
      port.ClosePort();
      link::Channel& ch = context_.Channels->At(n);
      ch.RxLen = 0;
      ch.RxTimeout = kSearchTimeout;
      ch.LinkConnected = false;
      view.gauges.SetPosition(n, 0);
      view.gauges.SetPresent(n, false);  // until its unit answers
      view.infoPanel.SetCaption(std::string(texts::kSearching));
      const std::string& name = items[static_cast<std::size_t>(n - 1)];
      view.log.LogLine(fmt::format(texts::kChecking, n, name));
      port.SetCommName(name);
      assigned_[ChannelIndex(n)] = name;
      try {
        port.OpenPort();
      } catch (const ECommsError& e) {
        // One port that cannot be opened leaves its channel out, not the whole search.
        context_.Messages->LogChannelLine(e.what(), n);
        view.infoPanel.SetCaption(e.what());
      }
    }
  }
  // After one settle, identify requests go out 20 ms apart. For example, 8 channels take at least
  // 50 + 8 × 20 = 210 ms.
  sleep_(kSettle);
  for (int n = 1; n <= deviceCount_; ++n) {
    sleep_(kBetweenRequests);
    // This loop covers channels 1 to deviceCount_ without checking Chosen, so any port that is
    // open is asked.
    if (Port(n).IsOpen() && context_.SendIdentify) context_.SendIdentify(n);
  }
}

void Devices::StartOfflineProgrm() {
  view::Presentation& view = *context_.View;
  view.log.LogLine(std::string(texts::kStartOffline));
  view.controls.ComboBoxCOM.SetItems({});
  // Only channels up to the old count are reset, before LoadPortList may change it.
  for (int n = 1; n <= deviceCount_; ++n) {
    link::Channel& ch = context_.Channels->At(n);
    ch.RxLen = 0;
    ch.LinkConnected = false;
    ch.ChannelBusy = false;
    view.gauges.SetPosition(n, 0);
    Port(n).ClosePort();
  }
  LoadPortList();
  OpenListedPorts(true);
}

void Devices::OpenListedPorts(bool restart) {
  const std::vector<std::string> items = context_.View->controls.ComboBoxCOM.Items();
  for (std::string& port : assigned_) port.clear();
  const int count = std::min(static_cast<int>(items.size()), deviceCount_);
  for (int n = 1; n <= count; ++n) {
    if (!Chosen(n)) continue;
    TComm& port = Port(n);
    port.ClosePort();
    context_.Channels->At(n).RxTimeout = kSearchTimeout;
    const std::string& name = items[static_cast<std::size_t>(n - 1)];
    port.SetCommName(name);
    assigned_[ChannelIndex(n)] = name;
    try {
      port.OpenPort();
    } catch (const ECommsError& e) {
      context_.Messages->LogChannelLine(e.what(), n);
      continue;
    }
    // Without restart the port is only opened. With restart, each unit gets its restart request 30
    // ms after its own port opened.
    if (!restart) continue;
    sleep_(kBeforeRestart);
    if (port.IsOpen() && context_.SendRestart) context_.SendRestart(n);
  }
}

void Devices::RequestHangup(int channel) {
  TComm& port = Port(channel);
  const std::string name = port.CommName();
  port.ClosePort();
  link::Channel& ch = context_.Channels->At(channel);
  ch.LinkConnected = false;
  // The entry that names this channel's port, wherever earlier hang-ups left it.
  view::Control& combo = context_.View->controls.ComboBoxCOM;
  std::vector<std::string> items = combo.Items();
  // Only the first entry with this name is removed, and later entries move down one place. Channel
  // n's list entry can therefore differ from the port it was given, which assigned_ still holds.
  const auto entry = std::find(items.begin(), items.end(), name);
  if (entry != items.end()) items.erase(entry);
  combo.SetItems(items);
  if (items.empty()) combo.SetText(std::string(texts::kConnectDevices));
  // A unit that goes away in the middle of an operation ends it as failed; one that goes while
  // idle is said too, and its gauge shows the channel has no unit.
  view::Gauges& gauges = context_.View->gauges;
  // A busy channel's operation is ended through Messages::Fail. An idle channel gets a log line,
  // and its gauge result and position are cleared.
  if (ch.ChannelBusy) {
    gauges.SetPresent(channel, false);
    context_.Messages->Fail(channel, texts::kDisconnected);
  } else {
    context_.Messages->LogChannelLine(texts::kDisconnected, channel);
    gauges.SetPresent(channel, false);
    gauges.SetResult(channel, "");
    gauges.SetPosition(channel, 0);
  }
}

}  // namespace px800::serial

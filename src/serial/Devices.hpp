#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/Channel.hpp"
#include "link/Identification.hpp"
#include "link/Messages.hpp"
#include "link/Transport.hpp"
#include "serial/TComm.hpp"
#include "view/Presentation.hpp"

namespace px800::serial {

// The ten ports, the list of ports the units may be on, and the search that opens them and
// asks each unit who it is. Frames for channel n leave through the n-th port.
class Devices : public link::Transport {
 public:
  // What the search works on; the Host's.
  struct Context {
    link::Channels* Channels = nullptr;
    link::Messages* Messages = nullptr;
    link::Identification* Identification = nullptr;
    view::Presentation* View = nullptr;
    std::function<void(int channel)> SendIdentify;
    std::function<void(int channel, std::span<const std::uint8_t>)> ReceiveData;
    std::function<void(int channel)> SendRestart;
  };
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // The port list comes from appDir/ConfigKpg.ini when there is one, else from the USB
  // serial adapters under sysfsRoot. The search's short waits go through sleep.
  Devices(Dispatcher dispatch, std::filesystem::path appDir, std::filesystem::path sysfsRoot,
          Sleep sleep);
  ~Devices() override;

  void Bind(Context context);

  bool SendData(int channel, std::span<const std::uint8_t> bytes) override;

  // The channels the search and the restarts use: every listed one (empty), or only these;
  // the others' ports stay closed.
  void ChooseChannels(std::vector<int> channels) { chosen_ = std::move(channels); }
  bool Chosen(int channel) const;

  void LoadPortList();
  // Closes every port, reloads the list and searches.
  void BitBtnFindDevClick();
  void SearchDevices();
  // "Start Off-line Progrm": every listed port opened again and its unit restarted into its
  // stand-alone work, without a search; the channels stay in link mode, where the units'
  // progress reaches the pane.
  void StartOfflineProgrm();
  // Opens the listed ports (at most DeviceCount), restarting each unit when restart is set; a
  // port that cannot be opened leaves its channel out, not the others.
  void OpenListedPorts(bool restart);
  // A channel's device went away.
  void RequestHangup(int channel);
  void CloseAll();
  // Waits, at most timeout, until every open port has sent what it was given.
  bool WaitSent(std::chrono::milliseconds timeout);

  int DeviceCount() const { return deviceCount_; }
  TComm& Port(int channel) { return *ports_[ChannelIndex(channel)]; }
  // The list entry the last search gave a channel; empty when it gave none. Unlike the
  // list, it stays when other channels hang up.
  const std::string& PortOf(int channel) const { return assigned_[ChannelIndex(channel)]; }
  // Why the last loaded list is empty, and where it was looked for; empty when it is not.
  const std::string& PortListNote() const { return portListNote_; }

 private:
  void Log(const std::string& line);

  std::filesystem::path appDir_;
  std::filesystem::path sysfsRoot_;
  Sleep sleep_;
  Context context_;
  std::array<std::unique_ptr<TComm>, kChannelCount> ports_;
  std::array<std::string, kChannelCount> assigned_;
  std::string portListNote_;
  std::vector<int> chosen_;
  int deviceCount_ = 8;
};

}  // namespace px800::serial

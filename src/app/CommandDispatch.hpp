#pragma once

#include "app/ActionResult.hpp"
#include "app/Commands.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageLoader.hpp"
#include "app/OptionByteActions.hpp"
#include "app/SettingsCollector.hpp"
#include "app/SmallDialogs.hpp"
#include "app/Ui.hpp"
#include "data/TargetInfo.hpp"
#include "link/Channel.hpp"
#include "link/Messages.hpp"
#include "link/Operations.hpp"
#include "link/Transmitter.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The tool-bar buttons and the Command menu: each command's checks and their boxes, the
// settings it collects, what it resets on every channel in use and what it starts on which
// channels.
class CommandDispatch {
 public:
  struct Parts {
    data::TargetInfo& Target;
    data::JobSettings& Job;
    link::Channels& Channels;
    link::Messages& Messages;
    link::Transmitter& Transmitter;
    link::Operations& Operations;
    view::Presentation& View;
    Ui& ui;
    SettingsCollector& Settings;
    OptionByteActions& OptionBytes;
    ImageLoader& Loader;
    const std::function<int()>& DeviceCount;  // the channels in use
  };
  explicit CommandDispatch(Parts parts) : p_(parts), readAddress_(parts.Job, parts.ui) {}

  // On channels 1..DeviceCount that are linked and idle. Each command is refused, with its
  // box, when its checks fail; done means it started on the channels that could take it.
  ActionResult SpdBtnDownLoadClick();
  // The unattended run's download, right after its project was loaded: the job as the file
  // gave it, with no box.
  void CommandLineDownload();
  ActionResult AutoSpdBtnClick();
  ActionResult SpdBtnBlankChkClick();
  ActionResult SpdBtnEraseClick();
  ActionResult SpdBtnProgClick();
  ActionResult SpdBtnVerifyClick();
  ActionResult SpdBtnWrtOPBClick();
  // On one channel: 1 in the window.
  ActionResult ReadOptionByte1Click(int channel);
  ActionResult ReadMG32xxChipID1Click(int channel);
  ActionResult ReadChipMemory1Click(int channel);
  ActionResult ReadOTPMemory1Click(int channel);
  // Shows the read-address dialog, then reads with the job's ReadAddress and ReadCount.
  ActionResult ReadAddress1Click(int channel);
  void WriteOTPDataMemory1Click() {}  // the menu item does nothing
  // A command of the table, as its button or menu item starts it (channel: a service read's).
  ActionResult Start(Command command, int channel);
  // A typed space or Enter anywhere in the window starts Auto.
  void FormKeyPress(char key);

  ReadAddressDialog& ReadAddress() { return readAddress_; }
  // Told when a command on every channel is about to start, its checks passed and its settings
  // collected; then of each channel it starts on.
  std::function<void(Command command)> Starting;
  std::function<void(int channel, Command command)> Started;
  // Between the two, with the channels it is about to start on: a refusal stops the command
  // before any frame goes out.
  std::function<ActionResult(Command command, const std::vector<int>& channels)> Preparing;
  // Whether the command reads each chip's unique ID before its first step.
  std::function<bool(Command command)> ChipIdFirst;

  // The channels the commands on every channel use: all of them (empty), or only these; the
  // others get no frame and keep their state.
  void ChooseChannels(std::vector<int> channels) { chosen_ = std::move(channels); }
  const std::vector<int>& ChosenChannels() const { return chosen_; }
  // The last command on every channel again, on the channels it started on that did not end
  // well. Returns false, with a line, when there is none.
  bool RetryFailed();
  // A retry is starting its channels.
  bool Retrying() const { return retrying_; }

 private:
  // What a command resets on every channel in use: RxLen always, OpArea and AutoChain when
  // given.
  struct Reset {
    bool OpArea;
    std::optional<bool> AutoChain;
  };
  ActionResult CheckChip();
  ActionResult CheckImage();
  // The chip, then the image when the command sends one, then the settings when it collects
  // them: the first that refuses.
  ActionResult Checked(bool image, bool settings);
  void ShowChipPage();
  ActionResult StartOnChannels(Command command, Reset reset, const std::function<void(int)>& start);

  bool Chosen(int channel) const;

  Parts p_;
  ReadAddressDialog readAddress_;
  std::vector<int> chosen_;
  std::optional<Command> lastCommand_;
  std::vector<int> lastChannels_;
  bool retrying_ = false;
};

}  // namespace px800::app

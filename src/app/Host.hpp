#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/ActionResult.hpp"
#include "app/CentralSerials.hpp"
#include "app/ChipChoice.hpp"
#include "app/ClosingGuard.hpp"
#include "app/CommandDispatch.hpp"
#include "app/Commands.hpp"
#include "app/FileFormat.hpp"
#include "app/FileMenu.hpp"
#include "app/FingerprintWatch.hpp"
#include "app/FirmwareActions.hpp"
#include "app/ImageFiles.hpp"
#include "app/ImageLoader.hpp"
#include "app/ImageViews.hpp"
#include "app/JobRelease.hpp"
#include "app/LogFiles.hpp"
#include "app/OptionByteActions.hpp"
#include "app/ProductionRecord.hpp"
#include "app/ProjectActions.hpp"
#include "app/RecordPusher.hpp"
#include "app/ResultBoard.hpp"
#include "app/ScanInput.hpp"
#include "app/SerialAssigner.hpp"
#include "app/SerialNumbers.hpp"
#include "app/SerialRulePage.hpp"
#include "app/SettingsCollector.hpp"
#include "app/Ui.hpp"
#include "app/Unattended.hpp"
#include "data/FileIo.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "link/Channel.hpp"
#include "link/FirmwareUpgrade.hpp"
#include "link/Identification.hpp"
#include "link/Messages.hpp"
#include "link/Operations.hpp"
#include "link/RandomSource.hpp"
#include "link/Receiver.hpp"
#include "link/ReplyCountdown.hpp"
#include "link/Transmitter.hpp"
#include "link/Transport.hpp"
#include "view/Clock.hpp"
#include "view/Presentation.hpp"

namespace px800::serial {
class Devices;
}

namespace px800::app {

// The program's state and the window's actions on it. Front ends call the actions with what
// the operator chose (file names come in as arguments) and show the presentation state.
class Host {
 public:
  // Frames leave through transport; random numbers for them come from random.
  Host(const view::Clock& clock, Ui& ui, link::Transport& transport, link::RandomSource& random);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  view::Presentation& View() { return view_; }
  data::TargetInfo& Target() { return target_; }
  data::JobSettings& Job() { return job_; }
  data::Images& Images() { return images_; }
  // The channels' state, to show; the link layer alone changes it.
  const link::Channels& Channels() const { return channels_; }
  // How the channel's last operation ended.
  const link::Outcome& LastOutcome(int channel) const { return messages_.LastOutcome(channel); }
  // The units that answered the last search.
  int LinkedCount() const { return identification_.LinkedCount; }

  // Commands of the tool bar and the Command menu: the checks, the settings, then the
  // operation on every channel 1..DeviceCount that is linked and idle (the service reads on
  // channel 1, or the one a front end names). Refused, with the box that says why, when a
  // check fails.
  ActionResult SpdBtnDownLoadClick() { return dispatch_.SpdBtnDownLoadClick(); }
  ActionResult AutoSpdBtnClick() { return dispatch_.AutoSpdBtnClick(); }
  ActionResult SpdBtnBlankChkClick() { return dispatch_.SpdBtnBlankChkClick(); }
  ActionResult SpdBtnEraseClick() { return dispatch_.SpdBtnEraseClick(); }
  ActionResult SpdBtnProgClick() { return dispatch_.SpdBtnProgClick(); }
  ActionResult SpdBtnVerifyClick() { return dispatch_.SpdBtnVerifyClick(); }
  ActionResult SpdBtnWrtOPBClick() { return dispatch_.SpdBtnWrtOPBClick(); }
  ActionResult ReadOptionByte1Click(int channel = 1) {
    return dispatch_.ReadOptionByte1Click(channel);
  }
  ActionResult ReadMG32xxChipID1Click(int channel = 1) {
    return dispatch_.ReadMG32xxChipID1Click(channel);
  }
  ActionResult ReadChipMemory1Click(int channel = 1) {
    return dispatch_.ReadChipMemory1Click(channel);
  }
  ActionResult ReadOTPMemory1Click(int channel = 1) {
    return dispatch_.ReadOTPMemory1Click(channel);
  }
  ActionResult ReadAddress1Click(int channel = 1) { return dispatch_.ReadAddress1Click(channel); }
  void WriteOTPDataMemory1Click() { dispatch_.WriteOTPDataMemory1Click(); }
  void FormKeyPress(char key) { dispatch_.FormKeyPress(key); }
  // "Retry Failed": the last command again, on the channels where it did not end well.
  void RetryFailedClick() { dispatch_.RetryFailed(); }
  // A command of the table, as its button or menu item starts it (channel: a service read's).
  ActionResult Start(Command command, int channel = 1) { return dispatch_.Start(command, channel); }
  // The channels the commands on every channel use: all (empty), or only these.
  void ChooseChannels(std::vector<int> channels) { dispatch_.ChooseChannels(std::move(channels)); }

  // The job's fingerprint, and the results and counters nobody may miss.
  FingerprintWatch& Fingerprint() { return fingerprint_; }
  ResultBoard& Results() { return results_; }
  // The scan field: a project, the operator or the lot; the operator and the lot go into
  // every record line from then on.
  ScanInput& Scans() { return scans_; }
  void ScanClick(std::string_view text);
  void SetOperator(const std::string& id) { ScanClick("OP:" + id); }

  // The settings controls' handlers, and the settings collection itself.
  ActionResult CollectSettings() { return settings_.CollectSettings(); }
  void ChkBoxAutoClick() { settings_.ChkBoxAutoClick(); }
  void CheckBoxCtrlClick() { settings_.CheckBoxCtrlClick(); }
  void CheckBoxSNClick() { settings_.CheckBoxSNClick(); }
  void ClearInformation1Click() { view_.memo.Clear(); }

  // Serial numbers.
  void ChkBoxSNDPClick() { serialNumbers_.ChkBoxSNDPClick(); }
  void ButtonCfgSNClick() { serialNumbers_.ButtonCfgSNClick(); }
  FixedDataDialog& FixedData() { return serialNumbers_.FixedData(); }
  // The serial-number rule, the ledger and the numbers each channel got.
  SerialAssigner& Serials() { return serials_; }
  // What a station that runs signed jobs only lets through.
  JobRelease& Releases() { return releases_; }
  RecordPusher& Pusher() { return pusher_; }
  // The rule the next commands number chips by: from its file, or none. Refused, with its
  // box, when the file cannot be used.
  ActionResult SetSerialRule(const std::filesystem::path& file) {
    return Say(ui_, UseSerialRule(file));
  }
  // The rule's group on the serial-number page.
  SerialRulePage& RulePage() { return rulePage_; }

  // Project files.
  ProjectActions& Projects() { return projects_; }
  ActionResult SavetoProjectFile1Click(const std::string& path) {
    return projects_.SavetoProjectFile1Click(path);
  }
  ActionResult SpdBtnLdPrjClick(const std::string& path) {
    return projects_.SpdBtnLdPrjClick(path);
  }
  ActionResult LoadProject(const std::string& path) { return projects_.LoadProject(path); }

  // The log configuration (its dialog), the log files and the production record.
  LogFiles& Logs() { return logFiles_; }
  // "Config Log File": the dialog; however it closes, its configuration is written and the
  // production record follows its switch.
  void ConfigLogFile1Click();
  // The log dialog's switch, for the window (px800-cli pushes with record push): the record
  // pushed to the central store by a px800-cli in the background while the window runs.
  void ApplyPush();
  ProductionRecord& Record() { return record_; }
  ReadAddressDialog& ReadAddress() { return dispatch_.ReadAddress(); }

  // The window's start-up, in its order, with the application folder and the command line's
  // parameters (a project file, "OFF"); the front end's pieces come through the hooks. The
  // shut-down: ports closed, then the log written.
  void FormShow(const std::filesystem::path& appDir, std::span<const std::string> args = {});
  // Whether the window may close now: while units work the operator is asked first.
  bool FormCloseQuery() { return closing_.MayClose(unattended_.ExitAfterDownload()); }
  void FormClose();
  std::function<void()> LoadPortList;  // the device search's list, with DeviceCount
  std::function<void()> ClosePorts;    // every open port
  const std::filesystem::path& AppDir() const { return appDir_; }

  // The units' firmware: the file, the upgrade, the menu's command.
  FirmwareActions& Firmware() { return firmware_; }
  const link::FirmwareUpgrade& Upgrade() const { return upgrade_; }
  int DoFirmwareUpgrade1Click() { return firmware_.DoFirmwareUpgrade1Click(); }
  // "Start Off-line Progrm": every listed unit restarted into its stand-alone work.
  void StartOfflineProgrm1Click() {
    results_.ClearVerdicts();
    if (StartOffline) StartOffline();
  }
  std::function<void()> StartOffline;  // the front end's ports

  // The command line's project run, and how it ended.
  app::Unattended& Unattended() { return unattended_; }

  // The option-byte commands.
  OptionByteActions& OptionBytes() { return optionBytes_; }
  void ShowOptionByte1Click() { optionBytes_.ShowOptionByte1Click(); }
  ActionResult LoadOptionByteFile1Click(const std::string& path) {
    ActionResult result = optionBytes_.LoadOptionByteFile1Click(path);
    fingerprint_.MarkChanged();
    return result;
  }
  ActionResult SaveOptionByte1Click(const std::string& path, FileFormat format) {
    return optionBytes_.SaveOptionByte1Click(path, format);
  }
  void ButtonOptClick() {
    optionBytes_.ButtonOptClick();
    fingerprint_.MarkChanged();
  }

  // The device layer's start: chip and job settings and every channel back to their start
  // values.
  void ResetChannelState();

  // The 10-ms timer: busy channels' gauges creep and their reply time-outs count down, one
  // step every 100 ms; a channel whose time-out has run out ends as failed. An unattended run
  // ends once its downloads have.
  void Timer1Timer();
  // The 50-ms timer: the first device search, the command line's download once every unit
  // has answered, the search again after firmware upgrades; returns whether it stays on.
  bool Timer2Timer();
  bool SearchPending = false;
  std::function<void()> FindDevices;  // the device search (the front end's ports)
  // A device search: the wait for answers starts again, and, unless it is the search after
  // upgrades, a new round of upgrades. The button "查找并连接设备" is one.
  void Search(bool afterUpgrades = false);
  void BitBtnFindDevClick() { Search(); }

  // The channels in use; the device search's count.
  std::function<int()> DeviceCount = [] { return 8; };

  // A block of bytes a channel's port received.
  void ReceiveData(int channel, std::span<const std::uint8_t> bytes);

  // Chip menu entries ("CMT4531KCQ6", "CMT4531EQRx").
  void ChipMenuClick(std::string_view caption) { chip_.ChipMenuClick(caption); }
  // The chip name shown changed: the controls and the address map follow the chip.
  void MCUNameEditChange() { chip_.MCUNameEditChange(); }
  // A chip known only by its flash range, for the command line.
  void SelectFlashRange(std::uint32_t flashStart, std::uint16_t flashSizeKB) {
    chip_.SelectFlashRange(flashStart, flashSizeKB);
  }

  // The File menu's commands with their file dialogs.
  FileMenu& Files() { return fileMenu_; }

  // Load an object file into cleared images, or on top of what they hold.
  ActionResult FileOpenBtnClick(const std::string& path) { return imageFiles_.Load(path, true); }
  ActionResult SpdBtnLoadMoreClick(const std::string& path) {
    return imageFiles_.Load(path, false);
  }
  // Save the flash image over the loaded range.
  ActionResult FileSaveBtnClick(const std::string& path, FileFormat format) {
    return imageFiles_.SaveFlash(path, format);
  }
  // The same bytes, handed to write piece by piece; false when no image is loaded.
  bool WriteFlashImage(FileFormat format, const std::function<void(std::string_view)>& write) {
    return imageFiles_.WriteFlash(format, write);
  }
  ActionResult LoadOTPDataFile1Click(const std::string& path) { return imageFiles_.LoadOtp(path); }
  ActionResult SaveOTPDatatoFile1Click(const std::string& path) {
    return imageFiles_.SaveOtp(path);
  }

  // Summary lines, status-bar checksums and the hex views.
  ImageViews& Views() { return views_; }
  // After the images changed: the job's fingerprint is due again, the summary and the views.
  void RefreshViews(bool withGrids) {
    fingerprint_.MarkChanged();
    views_.Refresh(withGrids);
  }

  // What the last object-file load found.
  const LoadReport& LastLoad() const { return loader_.Last(); }

 private:
  // The station's central store, when it has one, gives its serial numbers in blocks.
  void UseCentralStore(const std::filesystem::path& appDir);
  // The ports reach the link layer's parts that the front ends do not see; tests look at
  // them through their own accessor.
  friend void AttachDevices(Host& host, serial::Devices& devices);
  friend struct HostInternals;

  ActionResult UseSerialRule(const std::filesystem::path& file) {
    ActionResult result =
        file.empty() ? (serials_.ClearRule(), ActionResult::Done()) : serials_.SetRule(file);
    fingerprint_.MarkChanged();
    rulePage_.Refresh();
    return result;
  }

  const view::Clock& clock_;
  Ui& ui_;
  link::RandomSource& random_;
  view::Presentation view_;
  data::TargetInfo target_;
  data::JobSettings job_;
  data::Images images_;
  link::Channels channels_;
  link::Messages messages_{channels_, view_};
  link::ReplyCountdown replyCountdown_{channels_, messages_, view_.gauges};
  link::Receiver receiver_{channels_};
  link::Transmitter transmitter_;
  link::Identification identification_{channels_, messages_, view_};
  link::Operations operations_;
  link::FirmwareUpgrade upgrade_;
  FirmwareActions firmware_{{upgrade_, identification_, channels_, view_, ui_, DeviceCount}};
  ImageLoader loader_{target_, job_, images_, ui_, view_};
  SettingsCollector settings_{target_, job_, view_, ui_};
  OptionByteActions optionBytes_{target_, job_, images_, view_, ui_};
  CommandDispatch dispatch_{{target_, job_, channels_, messages_, transmitter_, operations_, view_,
                             ui_, settings_, optionBytes_, loader_, DeviceCount}};
  ImageViews views_{target_, job_, images_, view_};
  ChipChoice chip_{target_, job_, view_, optionBytes_};
  ImageFiles imageFiles_{
      {target_, job_, images_, view_, clock_, ui_, loader_, views_, optionBytes_}};
  SerialNumbers serialNumbers_{
      target_, job_, images_,
      view_,   ui_,  [this] {
                                 views_.ShowFlashView(target_.FlashStart, target_.FlashEnd); }};
  LogFiles logFiles_{view_, clock_, ui_};
  ProductionRecord record_{clock_, channels_, target_, job_, view_};
  SerialAssigner serials_{{clock_, channels_, target_, job_, images_, view_}};
  JobRelease releases_{{clock_, channels_, job_}};
  CentralSerials centralSerials_;
  RecordPusher pusher_;
  SerialRulePage rulePage_{
      {serials_, clock_, ui_, target_, images_,
       [this](const std::filesystem::path& file) { return UseSerialRule(file); }}};
  ProjectActions projects_{{target_, job_, images_, view_, clock_, ui_, random_, settings_,
                            optionBytes_, loader_, [this] { RefreshViews(true); },
                            [this] { chip_.ShowChipControls(); }}};
  app::Unattended unattended_{{channels_, identification_, operations_, upgrade_, view_, clock_,
                               ui_, projects_, dispatch_, DeviceCount}};
  FileMenu fileMenu_{*this, ui_};
  FingerprintWatch fingerprint_{target_, images_, settings_, view_};
  ResultBoard results_{channels_, view_};
  ScanInput scans_;
  ClosingGuard closing_{channels_, view_.log, ui_};
  std::filesystem::path appDir_ = ".";
};

}  // namespace px800::app

#include "app/Host.hpp"

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/ProjectFingerprint.hpp"
#include "app/ProjectRule.hpp"
#include "app/Station.hpp"
#include "app/texts.hpp"
#include "data/JobFingerprint.hpp"
#include "view/texts.hpp"
#include "wire/ResultCodes.hpp"

namespace px800::app {
namespace {

// The result file of unattended downloads, removed at every start.
constexpr const char* kDownloadResultFile = "ResDW.Txt";

}  // namespace

Host::Host(const view::Clock& clock, Ui& ui, link::Transport& transport, link::RandomSource& random)
    : clock_(clock),
      ui_(ui),
      random_(random),
      view_(clock),
      transmitter_(channels_, link::Job{target_, job_, images_}, transport, random),
      operations_(channels_, messages_, transmitter_, target_, job_, images_, view_, ui),
      upgrade_(channels_, messages_, view_, transport, random) {
  receiver_.SetLinkHandler(
      [this](int channel, std::size_t length) { identification_.LinkHandler(channel, length); });
  receiver_.SetResponseHandler(
      [this](int channel, std::size_t length) { operations_.ResponseHandler(channel, length); });
  // After a read-back the images hold what the chip gave.
  operations_.RefreshViews = [this] {
    loader_.TakeFromChip();
    RefreshViews(true);
  };
  operations_.ShowDataView = [this] { views_.ShowDataView(); };
  operations_.LogReadOptionBytes = [this](int channel) {
    optionBytes_.LogReadOptionBytes(channel, channels_.At(channel).ReadData);
  };
  operations_.AdvanceSerialNumber = [this] { serialNumbers_.AdvanceSerialNumber(); };
  // The job each command sends, in the log and in the record.
  dispatch_.Starting = [this](Command) {
    const std::string fingerprint =
        data::FingerprintText(data::JobFingerprint(target_, job_, images_, serials_.RuleBytes()));
    view_.log.LogLine(fmt::format(texts::kJobFingerprint, fingerprint));
    record_.SetFingerprint(fingerprint);
    serials_.SetFingerprint(fingerprint);
    fingerprint_.Sent = fingerprint;
  };
  // Every operation that ends reaches the production record, and the results shown.
  dispatch_.Started = [this](int channel, Command command) {
    record_.Started(channel, command, dispatch_.Retrying());
    results_.Started(channel, command);
  };
  // A station that runs signed jobs only checks the job first; a round refused after that
  // gives back the chips it took of the job's count.
  dispatch_.Preparing = [this](Command command, const std::vector<int>& channels) {
    const std::uint32_t sent = data::JobFingerprint(target_, job_, images_, serials_.RuleBytes());
    if (ActionResult released = releases_.Preparing(command, channels, sent); !released) {
      return released;
    }
    ActionResult numbered = serials_.Preparing(command, channels);
    if (!numbered) releases_.Abandon();
    return numbered;
  };
  projects_.Admitting = [this](const std::string& project) { return releases_.Admit(project); };
  imageFiles_.Admitting = [this](const std::string& file) {
    return releases_.AdmitLooseFile(file);
  };
  releases_.Refused = [this](const std::string& file, const std::string& reason) {
    record_.JobRefused(file, reason);
  };
  releases_.UnitBlock = [this] { return serials_.DownloadBlock(); };
  releases_.Changed = [this] { view_.controls.StationRelease.SetText(releases_.Summary()); };
  fingerprint_.RuleBytes = [this] { return serials_.RuleBytes(); };
  // A project's serial-number rule lies beside it.
  projects_.SavingBeside = [this](const std::string& project) {
    return PutRuleBesideProject(project, serials_.RuleFile(), serials_.Rule());
  };
  projects_.LoadedBeside = [this](const std::string& project) {
    const std::filesystem::path rule = RuleBesideProject(project);
    std::error_code ec;
    return UseSerialRule(std::filesystem::exists(rule, ec) ? rule : std::filesystem::path());
  };
  dispatch_.ChipIdFirst = [this](Command command) { return serials_.ReadsChipIdFirst(command); };
  operations_.ChipIdTaken = [this](int channel) {
    const std::optional<std::string> why = serials_.ChipIdTaken(channel);
    if (why) messages_.Fail(channel, *why);
    return !why;
  };
  serials_.StartChanged = [this] {
    view_.controls.SNEdit1.SetText(serialNumbers_.SerialText(job_.SnStart));
  };
  record_.SerialFields = [this](int channel, nlohmann::json& line) {
    serials_.RecordFields(channel, line);
  };
  record_.JobFields = [this](nlohmann::json& line) { releases_.RecordFields(line); };
  messages_.OperationEnded = [this](const link::Outcome& outcome) {
    upgrade_.OperationEnded(outcome.Channel);
    serials_.Ended(outcome);
    releases_.Ended(outcome);
    record_.Ended(outcome);
    serials_.Forget(outcome.Channel);
    results_.Ended(outcome);
    // The gauge's tool tip names the chip's number; the ledger's figures have moved on.
    view_.gauges.SetSerialNumber(outcome.Channel, serials_.LastNumber(outcome.Channel));
    rulePage_.Refresh();
  };
  messages_.ChipCompleted = [this](int channel, std::uint8_t result, std::string_view line) {
    nlohmann::json serial = nlohmann::json::object();
    serials_.StandAloneChip(channel, result == wire::kResultDone, serial);
    record_.StandAloneChip(channel, result, line, serial);
  };
  // A unit with old firmware, or in its loader, takes the firmware file's; its
  // acknowledgements come to the connected-mode handler.
  identification_.StartUpgrade = [this](int channel) { upgrade_.AutoUpgrade(channel); };
  operations_.OtherStep = [this](int channel, std::uint8_t status) {
    if (channels_.At(channel).OpState == link::kOpUpgrade) upgrade_.UpgradeStep(status, channel);
  };
  firmware_.FindDevices = [this] { Search(true); };
  scans_.Log = [this](const std::string& line) { view_.log.LogLine(line); };
  // A fingerprint that does not match leaves the job loaded now as it is.
  scans_.OpenProject = [this](const std::filesystem::path& project,
                              std::optional<std::uint32_t> expected, std::string& why) {
    if (expected) {
      const auto actual = ProjectFingerprint(project, why);
      if (!actual) return false;
      if (*actual != *expected) {
        why = fmt::format(texts::kFingerprintDiffers, data::FingerprintText(*actual),
                          data::FingerprintText(*expected));
        return false;
      }
    }
    // No box to click away on a line where people scan: the pane has the load's line.
    const bool quiet = std::exchange(projects_.CommandLineMode, true);
    const ActionResult loaded = LoadProject(project.string());
    projects_.CommandLineMode = quiet;
    if (!loaded) why = loaded.Text();
    return loaded.Ok();
  };
  firmware_.Pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  // The window's start-up: the option-byte defaults, then the device layer's start.
  optionBytes_.SetDefaultOptionBytes();
  ResetChannelState();
}

void Host::ResetChannelState() {
  target_ = data::TargetInfo{};
  data::JobSettings settings;
  settings.BlockSize = 0;
  settings.CountLimitOn = false;
  settings.SnEnabled = false;
  settings.AutoDetect = false;
  job_ = settings;
  identification_.LinkedCount = 0;
  operations_.DownloadDoneCount = 0;
  for (int n = 1; n <= kChannelCount; ++n) {
    link::Channel& ch = channels_.At(n);
    ch.RxLen = 0;
    ch.OpArea = 0;
    ch.BlockIndex = 0;
    ch.BlockCount = 0;
    ch.OkCount = 0;
    ch.NgCount = 0;
    ch.RxTimeout = 200;
    ch.OpState = link::kOpIdle;
    ch.GaugeCreep = false;
    ch.ChannelBusy = false;
    ch.LinkConnected = false;
    ch.AutoChain = false;
  }
}

// A station on a line's central store takes its serial numbers there, in blocks.
void Host::UseCentralStore(const std::filesystem::path& appDir) {
  std::string unused;  // a damaged station file is reported where it is read for the window
  const StationSettings station = ReadStation(appDir, unused);
  centralSerials_.Configure(station.CentralDb, releases_.StationId());
  serials_.StationBlockSize = station.CentralBlock ? station.CentralBlock : kDefaultCentralBlock;
  serials_.CentralBlocks = nullptr;
  if (!centralSerials_.Enabled()) return;
  serials_.CentralBlocks = [this](const std::string& sequence, std::uint64_t size,
                                  std::uint64_t floor, std::string& error) {
    return centralSerials_.TakeBlock(sequence, size, floor, error);
  };
}

void Host::FormShow(const std::filesystem::path& appDir, std::span<const std::string> args) {
  appDir_ = appDir;
  firmware_.SetAppDir(appDir);
  logFiles_.SetAppDir(appDir);
  scans_.SetAppDir(appDir);
  record_.SetFolder(appDir / "records");
  serials_.SetLedgerFile(appDir / SerialLedger::kFileName);
  releases_.SetAppDir(appDir);
  record_.SetStation(releases_.StationId());
  UseCentralStore(appDir);
  view::MainControls& c = view_.controls;
  c.PageControlSet.SetItemIndex(0);
  view_.memo.Append("");
  logFiles_.ReadLogConfig();
  record_.SetEnabled(logFiles_.Dialog().CheckBoxRecord.Checked());
  // The window's first state: no chip, the settings' start values, erased images.
  c.ViewPageCtrl.SetItemIndex(0);
  target_ = data::TargetInfo{};
  job_ = data::JobSettings{};
  c.MCUNameEdit.SetText(std::string(view::texts::kChooseChip));
  c.TabSheetEEP.SetVisible(false);
  images_.ClearFlashAndEep();
  optionBytes_.SetDefaultOptionBytes();
  target_.ProgModel = 26;
  ResetChannelState();
  if (LoadPortList) LoadPortList();
  std::error_code ec;
  std::filesystem::remove(appDir / kDownloadResultFile, ec);
  view::ArrangeGauges(view_.gauges, DeviceCount());
  view_.log.LogLine(texts::kHello);
  // An unattended run ("OFF") has nobody to close a box: its messages go to the log alone.
  unattended_.TakeCommandLine(args);
  firmware_.ReadFirmwareFile(!unattended_.ExitAfterDownload());
  // A project the station will not run is refused before any port is opened.
  if (unattended_.CommandLineMode) {
    if (ActionResult admitted = releases_.Admit(unattended_.CommandLineProject); !admitted) {
      unattended_.Refuse(admitted.Text());
      return;
    }
  }
  // The first device search, from the 50-ms timer once the window is up.
  SearchPending = true;
}

void Host::ScanClick(std::string_view text) {
  scans_.Scan(text);
  record_.SetOperator(scans_.Operator());
  record_.SetLot(scans_.Lot());
  view_.controls.StationOperator.SetText(scans_.Operator());
  view_.controls.StationLot.SetText(scans_.Lot());
}

void Host::ConfigLogFile1Click() {
  ui_.ShowLogConfigDialog(logFiles_.Dialog());
  logFiles_.FormClose();
  record_.SetEnabled(logFiles_.Dialog().CheckBoxRecord.Checked());
  ApplyPush();
}

void Host::ApplyPush() {
  const std::string line = pusher_.Apply(logFiles_.Dialog().CheckBoxPush.Checked(), appDir_);
  if (!line.empty()) view_.log.LogLine(line);
}

void Host::FormClose() {
  if (ClosePorts) ClosePorts();
  pusher_.Stop();
  logFiles_.WriteLogFile();
}

void Host::Timer1Timer() {
  replyCountdown_.Tick();
  unattended_.CheckDownloadsEnded(appDir_);
  // Another job: the counters start again.
  if (fingerprint_.Refresh()) results_.JobChanged();
}

bool Host::Timer2Timer() {
  if (SearchPending) {
    SearchPending = false;
    Search();
  }
  if (identification_.LinkedCount >= DeviceCount()) {
    unattended_.AllAnswered();
    return false;
  }
  unattended_.StillWaiting();
  firmware_.SearchAfterUpgrades();
  return true;
}

void Host::Search(bool afterUpgrades) {
  results_.ClearVerdicts();
  if (!afterUpgrades) upgrade_.NewRound();
  unattended_.Searched();
  if (FindDevices) FindDevices();
}

void Host::ReceiveData(int channel, std::span<const std::uint8_t> bytes) {
  receiver_.ReceiveData(channel, bytes);
}

}  // namespace px800::app

/*
 * Runs a download started from the command line in stages: TakeCommandLine resets the run and
 * takes the project and the "OFF" flag, Searched stamps the search time, and the timers then call
 * AllAnswered, StillWaiting and CheckDownloadsEnded. AllAnswered loads the project once and splits
 * the channels in use into started and not started. Every failure goes through Fail and End, which
 * set the outcome; once it is no longer Running, the other methods do nothing.
 */
#include "app/Unattended.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/texts.hpp"
#include "data/FileIo.hpp"

namespace px800::app {
namespace {

constexpr const char* kResultFile = "ResDW.Txt";

}  // namespace

std::string ChannelList(const std::vector<int>& channels) {
  return fmt::format("{}", fmt::join(channels, ", "));
}

void Unattended::TakeCommandLine(std::span<const std::string> args) {
  // Every call starts a fresh run; ExitAfterDownload is cleared too, so a command line without
  // "OFF", or none at all, never ends the program by itself.
  result_ = Outcome::Running;
  started_.clear();
  notStarted_.clear();
  unanswered_.clear();
  searchedAt_.reset();
  waitReported_ = false;
  begun_ = false;
  projectProblem_.clear();
  failureLine_.clear();
  p_.Operations.ExitAfterDownload = false;
  CommandLineMode = !args.empty();
  if (!CommandLineMode) return;
  p_.Operations.DownloadDoneCount = 0;
  CommandLineProject = args[0];
  p_.Projects.CommandLineMode = true;
  if (args.size() > 1) {
    std::string second = args[1];
    std::transform(second.begin(), second.end(), second.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Only the second argument counts, in any case: "off" or "Off" turns the flag on, anything
    // else leaves it off.
    p_.Operations.ExitAfterDownload = second == "OFF";
  }
  view::MainControls& c = p_.View.controls;
  // Retry Failed is a command of the operator's too.
  for (view::Control* button :
       {&c.SpdBtnWrtOPB, &c.AutoSpdBtn, &c.SpdBtnBlankChk, &c.SpdBtnErase, &c.SpdBtnProg,
        &c.SpdBtnVerify, &c.SpdBtnOpen, &c.SpdBtnLoadMore, &c.RetryFailed}) {
    button->SetVisible(false);
  }
}

void Unattended::Searched() {
  searchedAt_ = p_.Clock.SteadyMillis();
}

void Unattended::AllAnswered() {
  // begun_ makes this run once per command line, though the timer keeps calling it.
  if (!CommandLineMode || begun_ || result_ != Outcome::Running) return;
  begun_ = true;
  std::error_code ec;
  if (!std::filesystem::exists(CommandLineProject, ec)) {
    const std::string line = fmt::format(texts::kProjectNotFound, CommandLineProject);
    projectProblem_ = line;
    p_.View.log.LogLine(line);
    if (!ExitAfterDownload()) p_.ui.Information(line);
    // With "OFF" nothing would ever end the run.
    if (ExitAfterDownload()) Fail(fmt::format(texts::kNothingDownloaded, kResultFile));
    return;
  }
  // A project that cannot be used says why in the pane.
  if (const ActionResult loaded = p_.Projects.LoadProject(CommandLineProject); loaded) {
    p_.Dispatch.CommandLineDownload();
    // Every channel in use is to get the job: one that could not start has failed.
    for (int n = 1; n <= std::min(p_.DeviceCount(), kChannelCount); ++n) {
      (p_.Channels.At(n).ChannelBusy ? started_ : notStarted_).push_back(n);
    }
  } else {
    projectProblem_ = fmt::format("{}: {}", CommandLineProject, loaded.Text());
  }
  // This also covers a project that failed to load, since no channel was added then.
  if (started_.empty() && ExitAfterDownload()) {
    Fail(fmt::format(texts::kNothingDownloaded, kResultFile));
  }
}

void Unattended::Refuse(const std::string& reason) {
  if (!CommandLineMode) return;
  begun_ = true;
  projectProblem_ = reason;
  p_.View.log.LogLine(reason);
  if (ExitAfterDownload()) {
    Fail(fmt::format(texts::kNothingDownloaded, kResultFile));
  } else {
    p_.ui.Error(reason);
  }
}

void Unattended::StillWaiting() {
  if (!CommandLineMode || waitReported_ || !searchedAt_ || result_ != Outcome::Running) return;
  // Units taking new firmware are searched for again when they are done.
  if (p_.Upgrade.UpgradeRan) return;
  std::vector<int> missing;
  bool mayStillAnswer = false;
  for (int n = 1; n <= std::min(p_.DeviceCount(), kChannelCount); ++n) {
    if (p_.Channels.At(n).LinkConnected) continue;
    missing.push_back(n);
    // No PortOpen callback means every port counts as open. For example, if only channel 2 is
    // missing and its port is closed, mayStillAnswer stays false and 2 is named at once.
    mayStillAnswer = mayStillAnswer || !PortOpen || PortOpen(n);
  }
  if (!mayStillAnswer && !missing.empty()) {
    waitReported_ = true;
    unanswered_ = missing;
    if (ExitAfterDownload()) {
      Fail(fmt::format(texts::kPortsNotOpenOff, ChannelList(missing), kResultFile));
    } else {
      p_.View.log.LogLine(fmt::format(texts::kPortsNotOpen, ChannelList(missing)));
    }
    return;
  }
  // For example, searched at 10000 ms and now 40000 ms with a wait of 30000: the difference
  // reaches the wait, the missing channels are reported, and seconds reads 30.
  if (p_.Clock.SteadyMillis() - *searchedAt_ < AnswerWaitMillis) return;
  waitReported_ = true;
  unanswered_ = missing;
  const auto seconds = AnswerWaitMillis / 1000;
  if (ExitAfterDownload()) {
    Fail(fmt::format(texts::kNotAnsweredOff, ChannelList(unanswered_), seconds, kResultFile));
  } else {
    p_.View.log.LogLine(fmt::format(texts::kNotAnswered, ChannelList(unanswered_), seconds));
  }
}

bool Unattended::DownloadsEnded() const {
  // With no channel started this is false, so a run whose download never started is never seen as
  // ended here.
  return !started_.empty() && std::none_of(started_.begin(), started_.end(),
                                           [this](int n) { return p_.Channels.At(n).ChannelBusy; });
}

std::vector<int> Unattended::FailedChannels() const {
  std::vector<int> failed = notStarted_;
  for (const int n : started_) {
    const link::Channel& ch = p_.Channels.At(n);
    // Channels still busy are not counted yet; a nonzero LastResult marks a failed download.
    if (!ch.ChannelBusy && ch.LastResult != 0) failed.push_back(n);
  }
  std::sort(failed.begin(), failed.end());
  return failed;
}

void Unattended::CheckDownloadsEnded(const std::filesystem::path& appDir) {
  if (!ExitAfterDownload() || result_ != Outcome::Running) return;
  bool success = false;
  if (!started_.empty()) {
    if (!DownloadsEnded()) return;
    const std::vector<int> failed = FailedChannels();
    if (!failed.empty()) {
      Fail(fmt::format(texts::kDownloadsFailed, ChannelList(failed), kResultFile));
      return;
    }
    success = true;
  } else {
    // Downloads the operator started by hand.
    const int done = p_.Operations.DownloadDoneCount;
    // For example, with three units linked and two done there is no success yet, and the next
    // timer tick checks again.
    success = done != 0 && done == p_.Identification.LinkedCount;
  }
  if (!success) return;
  std::string error;
  if (!data::WriteFileAtomically((appDir / kResultFile).string(),
                                 fmt::format("{}\r\n", texts::kDownloadSuccess), error)) {
    Fail(fmt::format(texts::kResultFileUnwritable, error));
    return;
  }
  End(Outcome::Succeeded);
}

void Unattended::Fail(const std::string& line) {
  failureLine_ = line;
  p_.View.log.LogLine(line);
  End(Outcome::Failed);
}

void Unattended::End(Outcome outcome) {
  result_ = outcome;
  // Without CloseWindow only the outcome changes and the program keeps running.
  if (CloseWindow) CloseWindow();
}

}  // namespace px800::app

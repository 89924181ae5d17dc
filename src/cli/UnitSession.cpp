/*
 * Bundles the event loop, serial ports, random source, Host and live output that a command on the
 * units needs, then attaches the ports to the Host. A command calls FormShow, then StartTimers and
 * WaitForSearch while the loop runs the timers, then StopSearchTimer, and FormClose last.
 * FormClose finishes the live lines, closes the ports and shuts the Host down. The Host's channel
 * and upgrade state is what both the timers and the waiting predicate read.
 */
#include "cli/UnitSession.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "app/AttachDevices.hpp"
#include "view/Language.hpp"

namespace px800::cli {

// Members are built in their declaration order, not this list's: devices_ uses loop_, and host_
// uses clock_, ui_, devices_ and random_, so each must stay declared before its user.
UnitSession::UnitSession(const Options& options, std::ostream& out, std::ostream& err)
    : ui_(err, options.KeepGoing, options.Offset, options.ContinueOnDifference),
      devices_(loop_.Dispatcher(), options.AppDir, options.SysfsRoot,
               [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }),
      random_(std::random_device{}()),
      host_(clock_, ui_, devices_, random_),
      live_(host_, out, options.Quiet),
      appDir_(options.AppDir),
      err_(err),
      quiet_(options.Quiet) {
  app::AttachDevices(host_, devices_);
}

void UnitSession::FormShow(std::span<const std::string> args) {
  host_.FormShow(appDir_, args);
}

// none only switches the record off; a non-empty file then switches it back on, so a file given
// together with none wins.
void UnitSession::SetRecord(const std::string& file, bool none) {
  if (none) host_.Record().SetEnabled(false);
  if (!file.empty()) {
    host_.Record().SetFile(file);
    host_.Record().SetEnabled(true);
  }
}

void UnitSession::FormClose() {
  live_.Finish();
  ClosePorts();
  host_.FormClose();
  // Read only after host_.FormClose, so it covers whatever the shut-down itself set.
  const std::string& failure = host_.Record().Failure();
  if (quiet_ && !failure.empty()) err_ << view::Shown(failure) << '\n';
}

void UnitSession::ClosePorts() {
  devices_.WaitSent(std::chrono::seconds(1));
  devices_.CloseAll();
}

std::vector<int> UnitSession::Listed() const {
  std::vector<int> channels;
  // Channels are numbered from 1, and a device beyond kChannelCount is never listed, however many
  // devices there are.
  for (int n = 1; n <= std::min(devices_.DeviceCount(), kChannelCount); ++n) {
    if (!devices_.PortOf(n).empty()) channels.push_back(n);
  }
  return channels;
}

void UnitSession::StartTimers() {
  // A second call does nothing, so no timer is added twice and timer2_ keeps naming the one its
  // own callback switches off.
  if (timersOn_) return;
  timersOn_ = true;
  loop_.AddTimer(std::chrono::milliseconds(10), [this] { host_.Timer1Timer(); });
  // The id is kept so that this callback and StopSearchTimer can disable the 50-ms timer; the
  // 10-ms timer's id is not kept and it is never stopped here.
  timer2_ = loop_.AddTimer(std::chrono::milliseconds(50), [this] {
    if (!host_.Timer2Timer()) loop_.SetTimerEnabled(timer2_, false);
  });
}

void UnitSession::StopSearchTimer() {
  if (timersOn_) loop_.SetTimerEnabled(timer2_, false);
}

bool UnitSession::EveryOpenPortAnswered() {
  // Goes up to DeviceCount, without the kChannelCount cap that Listed applies; closed ports are
  // skipped, so with no port open the answer is true.
  for (int n = 1; n <= devices_.DeviceCount(); ++n) {
    if (devices_.Port(n).IsOpen() && !host_.Channels().At(n).LinkConnected) return false;
  }
  return true;
}

void UnitSession::WaitForSearch(Clock::duration searchTimeout, Clock::time_point deadline) {
  Clock::time_point searchEnd = Clock::now() + searchTimeout;
  bool upgrading = false;
  loop_.RunUntil(
      [&] {
        // A search still pending is never the end, even past searchEnd; only the deadline cuts it
        // short.
        if (host_.SearchPending) return false;
        // Units taking new firmware restart and are searched for again when all are done.
        bool ran = host_.Upgrade().UpgradeRan;
        // With the 50-ms timer off, nobody else would search again.
        if (ran && !(timersOn_ && loop_.TimerEnabled(timer2_))) {
          // A true result from SearchAfterUpgrades counts as the upgrades being over for this
          // pass.
          ran = !host_.Firmware().SearchAfterUpgrades();
        }
        // An upgrade round has just ended, so the search after it gets a whole searchTimeout of
        // its own. With 3 s and a 40-s upgrade, the old searchEnd would long have passed, and the
        // wait would end before any unit answered again.
        if (upgrading && !ran) searchEnd = Clock::now() + searchTimeout;
        upgrading = ran;
        if (ran) return false;
        // Each open port's own unit: a unit that answered and went away since does not stand
        // in for one still to answer.
        return EveryOpenPortAnswered() || Clock::now() >= searchEnd;
      },
      deadline);
}

}  // namespace px800::cli

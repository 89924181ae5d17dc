#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/EventLoop.hpp"
#include "app/Host.hpp"
#include "app/SystemClock.hpp"
#include "cli/CliUi.hpp"
#include "cli/LiveOutput.hpp"
#include "link/RandomSource.hpp"
#include "serial/Devices.hpp"

namespace px800::cli {

// What a command that talks to the units runs on: the loop, the ports, the Host with the
// window's start-up and shut-down, its timers, and the pane's lines as they come.
class UnitSession {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    std::string AppDir;
    std::string SysfsRoot = "/sys";
    bool Quiet = false;  // no live lines (a JSON document follows)
    bool KeepGoing = false;
    std::uint32_t Offset = 0;
    bool ContinueOnDifference = false;
  };
  UnitSession(const Options& options, std::ostream& out, std::ostream& err);

  app::Host& Host() { return host_; }
  serial::Devices& Devices() { return devices_; }
  app::EventLoop& Loop() { return loop_; }
  CliUi& Ui() { return ui_; }
  LiveOutput& Live() { return live_; }

  // The window's start-up with the command line's parameters, and its shut-down: the ports
  // closed, the log written as configured.
  void FormShow(std::span<const std::string> args = {});
  // The production record after start-up: in file instead of the day's, or none at all.
  void SetRecord(const std::string& file, bool none);
  // Without live lines, a record that could not be written is said on err here.
  void FormClose();

  // The window's 10-ms and 50-ms timers; the latter goes off by itself.
  void StartTimers();
  void StopSearchTimer();
  // Runs until the search has ended: every port it opened has a unit that answered, firmware
  // upgrades and the search after them included; or searchTimeout after the last search, or
  // the deadline.
  void WaitForSearch(Clock::duration searchTimeout, Clock::time_point deadline);
  // Whether the unit on every port the search opened has answered it.
  bool EveryOpenPortAnswered();
  // The channels in use that the port list gave a port.
  std::vector<int> Listed() const;
  // Closes the ports once they have sent what they were given (the restart after a download,
  // say), which a close would discard.
  void ClosePorts();

 private:
  app::EventLoop loop_;
  const app::SystemClock clock_;
  CliUi ui_;
  serial::Devices devices_;
  link::SeededRandom random_;
  app::Host host_;
  LiveOutput live_;
  std::string appDir_;
  std::ostream& err_;
  bool quiet_;
  std::size_t timer2_ = 0;
  bool timersOn_ = false;
};

}  // namespace px800::cli

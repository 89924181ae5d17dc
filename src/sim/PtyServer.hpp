#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/ProgrammerUnit.hpp"

namespace px800::sim {

// Emulated units on pseudo-terminals: each unit serves the controller end of one, and the
// host opens the device end (DevicePath) as it would a USB serial adapter. Like a real unit,
// the server holds nothing of the host's end: it serves whoever opens it, and while nobody
// has it open (before the first open, or after a close) it waits, dropping answers that
// nobody would receive. One thread serves them all; with a baud rate set, answers leave when
// the line would have carried them.
class PtyServer {
 public:
  PtyServer(std::size_t count, ProgrammerUnit::Config config);
  ~PtyServer();  // stops serving
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& DevicePath(std::size_t unit) const { return ends_.at(unit).Path; }
  std::size_t Count() const { return ends_.size(); }

  // Call before Start, or from the serving thread's point of view at any time under Lock.
  ProgrammerUnit& Unit(std::size_t unit) { return *ends_.at(unit).Unit; }
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

  // Units that have restarted with a job program a chip every everyMillis by themselves and
  // report it; every ngEvery-th chip fails (0: none). Call before Start.
  void SetProduction(std::uint32_t everyMillis, std::uint32_t ngEvery) {
    produceEvery_ = std::uint64_t{everyMillis} * 1000;
    ngEvery_ = ngEvery;
  }

  // The units make no more chips; what they made still goes out. From any thread.
  void StopProducing() {
    std::lock_guard lock(mutex_);
    produceEvery_ = 0;
  }

  void Start();
  void Stop();

  // Bytes that crossed each line so far: from the host, and to it.
  struct Traffic {
    std::uint64_t FromHost = 0;
    std::uint64_t ToHost = 0;
  };
  Traffic TrafficOf(std::size_t unit) {
    std::lock_guard lock(mutex_);
    return ends_.at(unit).Bytes;
  }

  // Chips the unit made by itself whose result went out to a listening host.
  struct ChipCount {
    std::uint64_t Good = 0;
    std::uint64_t Failed = 0;
  };
  ChipCount ChipsReported(std::size_t unit) {
    std::lock_guard lock(mutex_);
    return ends_.at(unit).Reported;
  }

 private:
  struct End {
    int Controller = -1;
    bool HostAway = false;  // the host closed its end; the controller reports a hang-up
    std::string Path;
    std::unique_ptr<ProgrammerUnit> Unit;
    std::vector<ProgrammerUnit::Delivery> Pending;  // answers not yet due
    bool HungUp = false;
    Traffic Bytes;
    std::uint64_t NextChipAt = 0;  // 0: not producing
    std::uint32_t Chips = 0;
    ChipCount Reported;
  };
  void Serve();
  void Take(End& end, std::uint64_t now, std::vector<std::uint8_t>& buffer);
  void HangUp(End& end);
  void Produce(End& end, std::uint64_t now);
  std::uint64_t NowMicros() const;

  std::vector<End> ends_;
  std::mutex mutex_;
  std::thread thread_;
  int stopFd_ = -1;
  std::uint64_t start_ = 0;
  std::uint64_t produceEvery_ = 0;
  std::uint32_t ngEvery_ = 0;
};

}  // namespace px800::sim

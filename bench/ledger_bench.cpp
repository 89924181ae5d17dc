// Cost per chip of the serial-number ledger: a reservation and its commit, each a transaction
// synced to disk, on a ledger file in the build folder (a folder under /tmp may be a RAM disk,
// which would hide the syncs). A round of ten reservations in one transaction beside it.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/SerialLedger.hpp"

namespace {

using px800::app::SerialLedger;

// A fresh ledger in a folder of its own, removed afterwards.
class BenchLedger {
 public:
  BenchLedger() {
    std::string pattern = std::string(PX800_BENCH_DIR) + "/ledger-XXXXXX";
    folder_ = ::mkdtemp(pattern.data());
    std::string error;
    ledger_ = SerialLedger::Open(folder_ / SerialLedger::kFileName, error);
    error_ = error;
  }
  ~BenchLedger() {
    ledger_.reset();
    std::filesystem::remove_all(folder_);
  }
  SerialLedger* operator->() { return ledger_.get(); }
  bool Ok() const { return ledger_ != nullptr; }
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<SerialLedger> ledger_;
  std::string error_;
};

void BM_ReserveAndCommit(benchmark::State& state) {
  BenchLedger ledger;
  if (!ledger.Ok()) return state.SkipWithError(ledger.Error().c_str());
  std::string error;
  std::uint64_t chip = 0;
  for (auto _ : state) {
    const std::string uid = std::to_string(chip++);
    const auto given = ledger->Reserve("board", {}, uid, 1, "10:00:00", error);
    if (!given || !ledger->CommitValue("board", given->Index,
                                       {.Uid = uid, .Channel = 1, .Bytes = "00000001"}, error)) {
      return state.SkipWithError(error.c_str());
    }
  }
  state.counters["chips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Ten channels reserved in one transaction, then each chip committed: per round of ten.
void BM_RoundOfTen(benchmark::State& state) {
  BenchLedger ledger;
  if (!ledger.Ok()) return state.SkipWithError(ledger.Error().c_str());
  std::string error;
  std::vector<SerialLedger::Claim> claims;
  for (int channel = 1; channel <= 10; ++channel) claims.push_back({.Channel = channel});
  for (auto _ : state) {
    const auto round = ledger->ReserveRound("board", {}, claims, "10:00:00", error);
    if (!round) return state.SkipWithError(error.c_str());
    for (const auto& given : *round) {
      if (!ledger->CommitValue("board", given.Index, {.Bytes = "00000001"}, error)) {
        return state.SkipWithError(error.c_str());
      }
    }
  }
  state.counters["chips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 10), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReserveAndCommit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundOfTen)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

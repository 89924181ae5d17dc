// The record's way to the line's central store, against a throw-away PostgreSQL server of its
// own: how many lines a push sends a second (a day's backlog after the network was down), and
// how long a chip's line takes from the moment the station wrote it to its row in the store
// while `record push --follow` runs. Medians of several runs; the machine is shared.
//
//   central_bench [LINES] [RUNS] [SAMPLES]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/RecordChain.hpp"
#include "central/Pg.hpp"
#include "central/PushFollow.hpp"
#include "central/RecordPush.hpp"
#include "central/Schema.hpp"
#include "support/PgCluster.hpp"
#include "support/TempDir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using px800::app::RecordChain;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// A chip's line as a station writes it, numbered and chained by the station's own writer.
void WriteChip(RecordChain& chain, const std::string& file, int n) {
  nlohmann::json line = {{"time", "2026-12-14T08:00:00"},
                         {"channel", n % 10 + 1},
                         {"port", "/dev/ttyUSB0"},
                         {"unit", "PX800LTR V2.10"},
                         {"command", "auto"},
                         {"result", n % 17 ? "ok" : "failed"},
                         {"code", 0},
                         {"text", "Flash数据校验成功！"},
                         {"chip", "CMT4531KCQ6"},
                         {"fingerprint", "1A2B3C4D"},
                         {"lot", "L-50"},
                         {"serial_number", 1000 + n},
                         {"chip_uid", fmt::format("0031FF{:06X}", n)}};
  std::string error;
  if (!chain.Append(file, line, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int samples = argc > 3 ? std::atoi(argv[3]) : 40;
  px800::test::PgCluster cluster;
  if (!cluster.Unavailable().empty()) {
    std::fprintf(stderr, "%s\n", cluster.Unavailable().c_str());
    return 1;
  }
  px800::central::PgConnection db;
  std::string error;
  if (!db.Open(cluster.Url(), error) ||
      px800::central::InitSchema(db).Result != px800::central::SchemaOutcome::Kind::Applied) {
    std::fprintf(stderr, "no database: %s\n", error.c_str());
    return 1;
  }

  // A backlog of lines pushed in one go.
  std::vector<double> rates;
  for (int run = 0; run < runs; ++run) {
    const px800::test::TempDir app;
    RecordChain chain;
    chain.SetFolder(app / "records");
    chain.SetStation(fmt::format("bench-{}", run));
    for (int n = 0; n < lines; ++n) WriteChip(chain, app / "records/2026-12-14.jsonl", n);
    px800::central::RecordPush push(px800::central::RecordsFolder(app / ""),
                                    px800::central::PushCursorFile(app / ""),
                                    [](std::string_view) {});
    px800::central::PushCounts counts;
    const auto start = Clock::now();
    if (!push.PushOnce(db, counts, error) || counts.Pushed != static_cast<std::uint64_t>(lines)) {
      std::fprintf(stderr, "push failed: %s\n", error.c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rates.push_back(lines / seconds);
  }
  std::printf("push of %d lines: median %.0f lines/s (runs:", lines, Median(rates));
  for (const double r : rates) std::printf(" %.0f", r);
  std::printf(")\n");

  // One chip at a time, with the follower running.
  const px800::test::TempDir app;
  RecordChain chain;
  chain.SetFolder(app / "records");
  chain.SetStation("bench-follow");
  px800::central::RecordPush push(px800::central::RecordsFolder(app / ""),
                                  px800::central::PushCursorFile(app / ""),
                                  [](std::string_view) {});
  std::atomic<bool> stop{false};
  std::thread follower([&] {
    px800::central::PushFollow follow(cluster.Url(), push, [](std::string_view) {});
    follow.Run([&] { return stop.load(); });
  });
  std::vector<double> latencies;
  for (int n = 1; n <= samples; ++n) {
    const auto start = Clock::now();
    WriteChip(chain, app / "records/2026-12-14.jsonl", n);
    for (;;) {
      const auto row = db.Exec(
          fmt::format("SELECT 1 FROM record_lines WHERE station = 'bench-follow' AND seq = {}", n));
      if (row.Ok() && row.Rows() == 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Chips end at random moments against the follower's looks at the files.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * n % 150));
  }
  stop = true;
  follower.join();
  std::printf(
      "chip's end to its row with --follow: median %.0f ms, 95th percentile %.0f ms "
      "(%d chips)\n",
      Median(latencies), Percentile(latencies, 0.95), samples);
  return 0;
}

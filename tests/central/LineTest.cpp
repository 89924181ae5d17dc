// A line of three stations on one central store, with emulated units that fail at random, the
// store stopped and started under them and a push killed: every record line of every station
// reaches the store exactly once, and no serial number is held by two chips.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/Station.hpp"
#include "central/CliProcess.hpp"
#include "central/Pg.hpp"
#include "central/StationRecord.hpp"
#include "cli/RecordQueries.hpp"
#include "e2e/Programs.hpp"
#include "support/PgCluster.hpp"
#include "support/TempDir.hpp"

namespace px800::test {
namespace {

constexpr std::uint32_t kSnAddress = 0x01000000 + 0x1FF0;  // after the demo firmware's data

struct Station {
  std::string name;
  std::string app;
  std::unique_ptr<CliProcess> push;
  int refused = 0;        // rounds refused while the store was out of reach
  int doneWhileDown = 0;  // rounds numbered from the blocks held while it was
};

std::vector<std::string> FileLines(const std::string& app) {
  std::vector<std::string> lines;
  for (const std::string& file : cli::StationRecordFiles(app)) {
    const std::string text = TempDir::Read(file);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
  }
  return lines;
}

TEST(Line, ThreeStationsWithFaultsPushEveryLineOnceAndNumberNoChipTwice) {
  PgCluster cluster;
  if (!cluster.Unavailable().empty()) GTEST_SKIP() << cluster.Unavailable();
  const std::string url = cluster.Url();
  ASSERT_EQ(RunCli({"db", "init"}, url).status, 0);
  TempDir dir;
  const std::string rule = dir.Write("board.sn.json", fmt::format(R"({{"name": "board", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "start": 1, "format": "dec", "width": 8}}]}})",
                                                                  kSnAddress));
  std::vector<Station> stations;
  for (const char* name : {"st-a", "st-b", "st-c"}) {
    Station s{name, dir / name};
    std::filesystem::create_directories(s.app);
    std::string error;
    // Small blocks: each station takes several, and runs out of one while the store is down.
    ASSERT_TRUE(
        app::WriteStation(s.app, {.StationId = name, .CentralDb = url, .CentralBlock = 5}, error))
        << error;
    s.push = std::make_unique<CliProcess>(
        std::vector<std::string>{"record", "push", "--follow", "--app-dir", s.app}, url);
    stations.push_back(std::move(s));
  }

  std::mt19937 random(20261214);
  const std::vector<std::string> faults = {"status:0x95=0xE2", "status:0x9B=0xE2", "hangup:12"};
  constexpr int kRounds = 9;
  for (int round = 0; round < kRounds; ++round) {
    if (round == 3) {
      ASSERT_TRUE(cluster.Stop());
    }
    if (round == 5) {
      ASSERT_TRUE(cluster.Start());
    }
    // A push killed in the middle of the day, and started again two rounds later.
    if (round == 4) stations[1].push->Finish(SIGKILL);
    if (round == 6) {
      stations[1].push = std::make_unique<CliProcess>(
          std::vector<std::string>{"record", "push", "--follow", "--app-dir", stations[1].app},
          url);
    }
    for (Station& s : stations) {
      SCOPED_TRACE(s.name + " round " + std::to_string(round));
      std::vector<std::string> unitFaults;
      for (int unit = 1; unit <= 3; ++unit) {
        const auto pick = random() % 6;  // half the chips fail one way or another
        if (pick < faults.size()) unitFaults.push_back(fmt::format("{}:{}", unit, faults[pick]));
      }
      e2e::Simulator sim(s.app, 3, unitFaults);
      const CliOutcome o =
          RunCli({"--app-dir", s.app, "auto", "--chip", "CMT4531KCQ6", "--file",
                  PX800_EXAMPLES "/demo-firmware.hex", "--sn-rule", rule, "--timeout", "60"});
      sim.Stop();
      const bool down = round == 3 || round == 4;
      if (o.err.find("cannot get a new block from the central store") != std::string::npos) {
        EXPECT_TRUE(down) << o.err;
        ++s.refused;
      } else if (down) {
        ++s.doneWhileDown;
      }
    }
  }
  int refused = 0, doneWhileDown = 0;
  for (const Station& s : stations) {
    refused += s.refused;
    doneWhileDown += s.doneWhileDown;
  }
  EXPECT_GT(refused, 0) << "no station ran out of its block while the store was down";
  EXPECT_GT(doneWhileDown, 0) << "no station went on with its block while the store was down";

  central::PgConnection db;
  std::string error;
  ASSERT_TRUE(db.Open(url, error)) << error;
  for (Station& s : stations) {
    SCOPED_TRACE(s.name);
    const std::vector<std::string> lines = FileLines(s.app);
    ASSERT_GT(lines.size(), 10u);
    const std::string query =
        fmt::format("SELECT line FROM record_lines WHERE station = '{}' ORDER BY seq", s.name);
    EXPECT_TRUE(Eventually([&] { return Rows(db, query).size() >= lines.size(); }))
        << s.push->Errors();
    s.push->Finish(SIGTERM);
    // Each line once, as the station wrote it.
    EXPECT_EQ(Rows(db, query), lines);
    const CliOutcome verify = RunCli({"--app-dir", s.app, "record", "verify"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  }
  EXPECT_EQ(Rows(db, "SELECT count(*) - count(DISTINCT uuid) FROM record_lines"),
            std::vector<std::string>{"0"});
  // No number on two chips that kept it, on any station; and chips did keep numbers.
  EXPECT_EQ(Rows(db,
                 "SELECT serial_number, string_agg(station || '#' || seq, ' ') FROM record_lines "
                 "WHERE result = 'ok' AND serial_number IS NOT NULL GROUP BY serial_number "
                 "HAVING count(*) > 1"),
            std::vector<std::string>{});
  const auto numbered = Rows(
      db, "SELECT count(*) FROM record_lines WHERE result = 'ok' AND serial_number IS NOT NULL");
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_GT(std::stoi(numbered[0]), 20);
  // The stations' blocks do not overlap (the store refuses it), and each chip's number lies
  // in a block of its own station.
  EXPECT_EQ(Rows(db,
                 "SELECT r.station, r.serial_number FROM record_lines r WHERE r.result = 'ok' "
                 "AND r.serial_number IS NOT NULL AND NOT EXISTS (SELECT 1 FROM serial_leases l "
                 "WHERE l.station = r.station AND r.serial_number - 1 >= l.start AND "
                 "r.serial_number - 1 < l.start + l.count)"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace px800::test

// Blocks of serial numbers shared by the stations of a line, against a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "central/Pg.hpp"
#include "central/Schema.hpp"
#include "central/SerialBlocks.hpp"
#include "central/StationRecord.hpp"
#include "support/PgCluster.hpp"

namespace px800::central {
namespace {

class SerialBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster_.Unavailable().empty()) GTEST_SKIP() << cluster_.Unavailable();
    ASSERT_TRUE(db_.Open(cluster_.Url(), error_)) << error_;
    ASSERT_EQ(InitSchema(db_).Result, SchemaOutcome::Kind::Applied);
  }

  test::PgCluster cluster_;
  PgConnection db_;
  std::string error_;
};

// Three stations taking blocks at once, each on its own connection: every block is its own, and
// the blocks taken and those left free cover the sequence without a gap.
TEST_F(SerialBlocks, StationsTakingAtOnceNeverGetOverlappingBlocks) {
  struct Taken {
    std::string station;
    SerialBlock block;
  };
  std::vector<Taken> taken;
  std::mutex lock;
  std::vector<std::thread> stations;
  for (int s = 0; s < 3; ++s) {
    stations.emplace_back([&, s] {
      PgConnection own;
      std::string error;
      ASSERT_TRUE(own.Open(cluster_.Url(), error)) << error;
      const std::string station = "st" + std::to_string(s);
      for (int i = 0; i < 20; ++i) {
        const auto block = TakeSerialBlock(own, "board", station, 10 + s, 0, error);
        ASSERT_TRUE(block) << error;
        const std::lock_guard<std::mutex> hold(lock);
        taken.push_back({station, *block});
      }
    });
  }
  for (auto& t : stations) t.join();
  ASSERT_EQ(taken.size(), 60u);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> all;  // taken and free, by start
  for (const Taken& t : taken) {
    EXPECT_GE(t.block.Size, 10u + static_cast<std::uint64_t>(t.station.back() - '0'));
    all.emplace_back(t.block.Start, t.block.Size);
  }
  for (const std::string& row :
       test::Rows(db_, "SELECT start, count FROM serial_leases WHERE state = 'free'")) {
    all.emplace_back(std::stoull(row.substr(0, row.find('|'))),
                     std::stoull(row.substr(row.find('|') + 1)));
  }
  std::sort(all.begin(), all.end());
  std::uint64_t next = 0;
  for (const auto& [start, size] : all) {
    EXPECT_EQ(start, next);
    next = start + size;
  }
  EXPECT_EQ(test::Rows(db_, "SELECT next_index FROM serial_sequences WHERE name = 'board'"),
            std::vector<std::string>{std::to_string(next)});
}

// A new block is cut with a spare that the next station takes without a cut of its own; a
// station that numbered by itself before joining gets no block below what it used; and the
// store itself refuses a block written by hand over another.
TEST_F(SerialBlocks, TheSpareGoesToTheNextStationAFloorIsKeptAndOverlapsAreRefused) {
  const auto first = TakeSerialBlock(db_, "board", "st1", 100, 0, error_);
  ASSERT_TRUE(first) << error_;
  EXPECT_EQ(first->Start, 0u);
  const auto spare = TakeSerialBlock(db_, "board", "st2", 50, 0, error_);
  ASSERT_TRUE(spare) << error_;
  EXPECT_EQ(spare->Start, 100u);
  EXPECT_EQ(spare->Size, 100u);  // the whole spare
  const auto above = TakeSerialBlock(db_, "board", "st3", 100, 5000, error_);
  ASSERT_TRUE(above) << error_;
  EXPECT_EQ(above->Start, 5000u);
  // The spare cut with it (5100) is above what st4 used: it is taken.
  const auto next = TakeSerialBlock(db_, "board", "st4", 100, 5100, error_);
  ASSERT_TRUE(next) << error_;
  EXPECT_EQ(next->Start, 5100u);
  EXPECT_EQ(test::Rows(db_, "SELECT count(*) FROM serial_leases WHERE state = 'free'"),
            std::vector<std::string>{"0"});

  const PgResult overlap = db_.Exec(
      "INSERT INTO serial_leases (sequence, station, start, count) VALUES ('board', 'x', 90, 20)");
  EXPECT_FALSE(overlap.Ok());
  EXPECT_EQ(overlap.State(), "23P01");  // exclusion_violation
  EXPECT_TRUE(db_.Exec("INSERT INTO serial_sequences (name) VALUES ('other')").Ok());
  EXPECT_TRUE(db_.Exec("INSERT INTO serial_leases (sequence, station, start, count) VALUES "
                       "('other', 'x', 90, 20)")
                  .Ok());
  EXPECT_FALSE(TakeSerialBlock(db_, "board", "st1", 0, 0, error_));
}

}  // namespace
}  // namespace px800::central

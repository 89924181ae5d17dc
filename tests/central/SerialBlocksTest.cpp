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

// Three stations taking blocks at once, each on its own connection: every block is its own,
// and together they cover the sequence without a gap.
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
  std::sort(taken.begin(), taken.end(),
            [](const Taken& a, const Taken& b) { return a.block.Start < b.block.Start; });
  std::uint64_t next = 0;
  for (const Taken& t : taken) {
    EXPECT_EQ(t.block.Start, next) << t.station;
    EXPECT_EQ(t.block.Size, 10u + static_cast<std::uint64_t>(t.station.back() - '0'));
    next = t.block.Start + t.block.Size;
  }
  EXPECT_EQ(test::Rows(db_, "SELECT next_index FROM serial_sequences WHERE name = 'board'"),
            std::vector<std::string>{std::to_string(next)});
}

// A station that numbered by itself before joining gets no block below what it used; the rest
// of a block given back goes to the next station that asks, and the store itself refuses a
// block written by hand over another.
TEST_F(SerialBlocks, AFloorIsKeptAGivenBackRestIsTakenAgainAndOverlapsAreRefused) {
  const auto first = TakeSerialBlock(db_, "board", "st1", 100, 0, error_);
  ASSERT_TRUE(first) << error_;
  EXPECT_EQ(first->Start, 0u);
  const auto above = TakeSerialBlock(db_, "board", "st2", 100, 5000, error_);
  ASSERT_TRUE(above) << error_;
  EXPECT_EQ(above->Start, 5000u);

  ASSERT_TRUE(GiveBackSerialBlock(db_, first->Id, 40, error_)) << error_;
  EXPECT_FALSE(GiveBackSerialBlock(db_, first->Id, 60, error_));  // closed now
  const auto again = TakeSerialBlock(db_, "board", "st3", 50, 0, error_);
  ASSERT_TRUE(again) << error_;
  EXPECT_EQ(again->Start, 40u);
  EXPECT_EQ(again->Size, 60u);  // the whole rest
  const auto fresh = TakeSerialBlock(db_, "board", "st3", 50, 0, error_);
  ASSERT_TRUE(fresh) << error_;
  EXPECT_EQ(fresh->Start, 5100u);

  const PgResult overlap = db_.Exec(
      "INSERT INTO serial_leases (sequence, station, start, count) VALUES ('board', 'x', 90, 20)");
  EXPECT_FALSE(overlap.Ok());
  EXPECT_EQ(overlap.State(), "23P01");  // exclusion_violation
  EXPECT_TRUE(db_.Exec("INSERT INTO serial_sequences (name) VALUES ('other')").Ok());
  EXPECT_TRUE(db_.Exec("INSERT INTO serial_leases (sequence, station, start, count) VALUES "
                       "('other', 'x', 90, 20)")
                  .Ok());

  PgConnection dead;
  EXPECT_FALSE(dead.Open(cluster_.DeadUrl(), error_, 2));
  EXPECT_FALSE(TakeSerialBlock(db_, "board", "st1", 0, 0, error_));
}

}  // namespace
}  // namespace px800::central

// What a station keeps of the signed jobs it runs: a count is never overdrawn, not by one
// program and not by two sharing the file, and the highest version of a product only grows.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

#include "app/ReleaseLedger.hpp"
#include "support/TempDir.hpp"

namespace px800::app {
namespace {

const ReleaseLedger::Release kCounted{"KEY1", "pump", 3, 10};

class ReleaseLedgerTest : public ::testing::Test {
 protected:
  std::unique_ptr<ReleaseLedger> Open() {
    std::string error;
    auto ledger = ReleaseLedger::Open(dir_ / "released.sqlite3", error);
    EXPECT_TRUE(ledger) << error;
    return ledger;
  }
  std::uint64_t Left(ReleaseLedger& ledger, const ReleaseLedger::Release& release) {
    std::string error;
    const auto left = ledger.Left(release, error);
    EXPECT_TRUE(left) << error;
    return left.value_or(0);
  }
  test::TempDir dir_;
};

TEST_F(ReleaseLedgerTest, ACountIsTakenAllOrNoneAndGivenBack) {
  auto ledger = Open();
  std::string error;
  EXPECT_EQ(Left(*ledger, kCounted), 10u);
  ASSERT_TRUE(ledger->Take(kCounted, 8, error)) << error;
  // Three more than the two left: none taken, and the figures said.
  EXPECT_FALSE(ledger->Take(kCounted, 3, error));
  EXPECT_EQ(error,
            "Version 3 of pump may make 10 chips; 8 are made or being made, 2 are left, and 3 "
            "were asked for.");
  EXPECT_EQ(Left(*ledger, kCounted), 2u);
  ASSERT_TRUE(ledger->GiveBack(kCounted, 1, error)) << error;
  EXPECT_EQ(Left(*ledger, kCounted), 3u);
  // Another key's release of the same product and version counts apart.
  EXPECT_EQ(Left(*ledger, {"KEY2", "pump", 3, 4}), 4u);
  // The same release signed again with another count is refused: a new count, a new version.
  EXPECT_FALSE(ledger->Left({"KEY1", "pump", 3, 99}, error));
  EXPECT_NE(error.find("a new count needs a new version"), std::string::npos) << error;
  // A release without a count takes any number.
  EXPECT_TRUE(ledger->Take({"KEY1", "pump", 4, std::nullopt}, 1'000'000, error)) << error;

  // What was taken survives the program.
  ledger.reset();
  EXPECT_EQ(Left(*Open(), kCounted), 3u);
}

TEST_F(ReleaseLedgerTest, TheHighestVersionOnlyGrows) {
  auto ledger = Open();
  std::string error;
  EXPECT_EQ(ledger->HighestVersion("pump", error), 0u);
  for (const std::uint64_t version : {2u, 5u, 4u}) {
    ASSERT_TRUE(ledger->NoteRun({"KEY1", "pump", version, std::nullopt}, "t", error)) << error;
  }
  EXPECT_EQ(ledger->HighestVersion("pump", error), 5u);
  EXPECT_EQ(ledger->HighestVersion("valve", error), 0u);
}

#ifndef _WIN32  // fork
// Two programs of one station taking from one count at once never take more than it holds.
TEST_F(ReleaseLedgerTest, TwoProgramsNeverOverdrawACount) {
  Open();  // the file made before the children start
  const auto takeAll = [&] {
    std::string error;
    auto mine = ReleaseLedger::Open(dir_ / "released.sqlite3", error);
    if (!mine) return 0;
    int taken = 0;
    for (int i = 0; i < 20; ++i) taken += mine->Take(kCounted, 1, error) ? 1 : 0;
    return taken;
  };
  int pipes[2][2];
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(::pipe(pipes[k]), 0);
    children[k] = ::fork();
    if (children[k] == 0) {
      const int taken = takeAll();
      (void)!::write(pipes[k][1], &taken, sizeof taken);
      ::_exit(0);
    }
  }
  int total = 0;
  for (int k = 0; k < 2; ++k) {
    int taken = 0;
    ASSERT_EQ(::read(pipes[k][0], &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    ::waitpid(children[k], nullptr, 0);
    total += taken;
  }
  EXPECT_EQ(total, 10);
  EXPECT_EQ(Left(*Open(), kCounted), 0u);
}
#endif

}  // namespace
}  // namespace px800::app

// px800-cli db init and record push as a station's scripts and services run them.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Station.hpp"
#include "central/CliProcess.hpp"
#include "central/Pg.hpp"
#include "central/StationRecord.hpp"
#include "support/PgCluster.hpp"
#include "support/TempDir.hpp"

namespace {

using px800::test::CliProcess;
using px800::test::Count;
using px800::test::Eventually;
using px800::test::RunCli;
using px800::test::StationRecord;
using px800::test::TempDir;

constexpr const char* kDay = "2026-12-14";

// Each command runs with PX800_DB unset and no station settings in the folder, so it has no
// database and must exit with status 2, the usage error; the second half shows the station's
// settings are then used.
TEST(DatabaseCommands, WithoutADatabaseTheyAreUsageErrors) {
  const TempDir app;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"db", "init"},
        {"record", "push", "--app-dir", app / ""},
        {"record", "push", "--follow", "--app-dir", app / ""}}) {
    // RunCli with an empty database unsets PX800_DB in the child, so a variable in the test's own
    // environment cannot supply the database.
    const auto o = RunCli(args);
    EXPECT_EQ(o.status, 2) << args[0] << ' ' << args[1] << '\n' << o.err;
    EXPECT_NE(o.err.find("Give --db URL, set PX800_DB, or set the station's"), std::string::npos)
        << o.err;
  }
  // The station's own central store, when it has one, is the one.
  std::string error;
  // The URL names a socket folder that does not exist, so the push can only fail to connect; the
  // error naming line7 and that folder shows the station's setting was read.
  ASSERT_TRUE(px800::app::WriteStation(
      app / "", {.CentralDb = "postgresql:///line7?host=/nonexistent-folder"}, error))
      << error;
  const auto o = RunCli({"record", "push", "--app-dir", app / ""});
  // Status 1, a run-time failure, not 2: once a database is named, a missing connection is not a
  // usage error.
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("Cannot reach database line7 on /nonexistent-folder"), std::string::npos)
      << o.err;
}

// Every test gets its own cluster, an empty app folder and a record writer for station ST-07 in
// it; SetUp skips the test when no cluster can be run.
class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster_.Unavailable().empty()) GTEST_SKIP() << cluster_.Unavailable();
  }
  // Opens a new connection on each call; if it cannot open, it returns the error as the only
  // element, so a comparison with expected lines fails and shows why.
  std::vector<std::string> Lines() {
    px800::central::PgConnection db;
    std::string error;
    if (!db.Open(cluster_.Url(), error)) return {error};
    return px800::test::Rows(db, "SELECT line FROM record_lines ORDER BY station, seq");
  }

  px800::test::PgCluster cluster_;
  TempDir app_;
  StationRecord station_{app_ / "", "ST-07"};
};

TEST_F(Database, OneThatCannotBeReachedIsOneLineNamingIt) {
  const std::string dead = cluster_.DeadUrl();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"db", "init", "--db", dead},
        {"record", "push", "--db", dead, "--app-dir", app_ / ""}}) {
    const auto o = RunCli(args);
    EXPECT_EQ(o.status, 1) << args[0] << '\n' << o.err;
    // Exactly one newline: the whole of stderr is the single line naming the database.
    EXPECT_EQ(Count(o.err, "\n"), 1) << o.err;
    EXPECT_TRUE(o.err.starts_with("px800-cli: Cannot reach database postgres on ")) << o.err;
    EXPECT_NE(o.err.find("/none"), std::string::npos) << o.err;
  }
}

TEST_F(Database, InitThenPushSayWhatTheyDid) {
  const std::string db = cluster_.Url();
  auto o = RunCli({"db", "init"}, db);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Applied 001_records.sql, 002_serial_leases.sql to database postgres"),
            std::string::npos)
      << o.out;
  // A second init applies nothing and reports the version, so init can be run again safely.
  o = RunCli({"db", "init"}, db);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("is current (version 2)"), std::string::npos) << o.out;

  // Five lines in all: 2 whole records, 2 with only time and channel, and one that is not JSON.
  // Hence 2 pushed and 3 passed over, the fifth line warned as not JSON, and the two short ones
  // named in a single warning.
  const auto lines = station_.Append(kDay, 2);
  station_.AppendBytes(kDay, "{\"time\": \"2026-12-14T05:00:00\", \"channel\": 1}\n");
  station_.AppendBytes(kDay, "{\"time\": \"2026-12-14T05:00:01\", \"channel\": 2}\n");
  station_.AppendBytes(kDay, "not a record\n");
  o = RunCli({"record", "push", "--app-dir", app_ / ""}, db);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("2 lines pushed to database postgres"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("0 already there, 3 passed over"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("warning: line 5 of " + station_.Path(kDay) + " is passed over: not JSON"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(Count(o.err, "2 lines of an older program"), 1) << o.err;
  EXPECT_EQ(Lines(), lines);

  // A crash after the commit, before the cursor was saved, repeats lines the database ignores.
  std::filesystem::remove(app_ / "records/push-cursor.json");
  o = RunCli({"record", "push", "--app-dir", app_ / "", "--json"}, db);
  EXPECT_EQ(o.status, 0) << o.err;
  const auto report = nlohmann::json::parse(o.out, nullptr, false);
  EXPECT_EQ(report["pushed"], 0) << o.out;
  EXPECT_EQ(report["already"], 2) << o.out;
  EXPECT_EQ(Lines(), lines);
}

// The service: lines written while it runs reach the database, a restart of the database costs
// one line of output when it goes and one when it is back, and a signal ends it well.
TEST_F(Database, FollowPicksUpNewLinesAndOutlivesARestartOfTheServer) {
  ASSERT_EQ(RunCli({"db", "init"}, cluster_.Url()).status, 0);
  auto lines = station_.Append(kDay, 2);
  CliProcess follow({"record", "push", "--follow", "--app-dir", app_ / ""}, cluster_.Url());
  // Eventually polls every 50 ms for up to 30 s; the follower's stderr so far is printed if it
  // never catches up.
  EXPECT_TRUE(Eventually([&] { return Lines() == lines; })) << follow.Errors();

  const auto more = station_.Append(kDay, 3);
  lines.insert(lines.end(), more.begin(), more.end());
  EXPECT_TRUE(Eventually([&] { return Lines() == lines; })) << follow.Errors();

  ASSERT_TRUE(cluster_.Stop());
  const auto whileAway = station_.Append(kDay, 2);
  lines.insert(lines.end(), whileAway.begin(), whileAway.end());
  EXPECT_TRUE(Eventually([&] { return Count(follow.Errors(), "pushing again when") == 1; }))
      << follow.Errors();
  // Two seconds of retries against the stopped server; the final count of one "pushing again" line
  // shows that those retries printed nothing more.
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a few tries while it is away
  ASSERT_TRUE(cluster_.Start());
  EXPECT_TRUE(Eventually([&] { return Lines() == lines; })) << follow.Errors();

  const auto o = follow.Finish(SIGTERM);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Count(o.err, "pushing again when database postgres"), 1) << o.err;
  EXPECT_EQ(Count(o.err, "In touch with database postgres"), 1) << o.err;
  // 7 is the sum of the three appends: 2 + 3 + 2.
  EXPECT_NE(o.out.find("7 lines pushed"), std::string::npos) << o.out;
  EXPECT_EQ(Lines(), station_.Lines(kDay));
}

TEST_F(Database, FollowWaitsForADatabaseNotUpYetAndStopsOnCtrlC) {
  ASSERT_EQ(RunCli({"db", "init"}, cluster_.Url()).status, 0);
  ASSERT_TRUE(cluster_.Stop());
  const auto lines = station_.Append(kDay, 3);
  // The database comes from --db, with PX800_DB unset, so the follower must use the flag.
  CliProcess follow({"record", "push", "--follow", "--app-dir", app_ / "", "--db", cluster_.Url()},
                    "");
  EXPECT_TRUE(Eventually([&] { return Count(follow.Errors(), "Cannot reach") == 1; }))
      << follow.Errors();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Still one line after two seconds of failed tries: waiting for the server does not repeat the
  // message.
  EXPECT_EQ(Count(follow.Errors(), "Cannot reach"), 1) << follow.Errors();
  ASSERT_TRUE(cluster_.Start());
  EXPECT_TRUE(Eventually([&] { return Lines() == lines; })) << follow.Errors();

  // SIGINT is what Ctrl-C sends; the follower must end with status 0 and report its total.
  const auto o = follow.Finish(SIGINT);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("3 lines pushed"), std::string::npos) << o.out;
}

}  // namespace

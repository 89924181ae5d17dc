// db init against a real server: the schema files applied in order, once each, all or nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central/Pg.hpp"
#include "central/Schema.hpp"
#include "central/StationRecord.hpp"
#include "support/PgCluster.hpp"

namespace {

using px800::central::InitSchema;
using px800::central::PgConnection;
using px800::central::SchemaFile;
using px800::central::SchemaOutcome;
using px800::test::Rows;

class Schema : public ::testing::Test {
 protected:
  // No InitSchema here: every test starts from an empty database and applies its own schema files.
  void SetUp() override {
    if (!cluster_.Unavailable().empty()) GTEST_SKIP() << cluster_.Unavailable();
    std::string error;
    ASSERT_TRUE(db_.Open(cluster_.Url(), error)) << error;
  }
  // Each row reads "version|name", as Rows joins the columns.
  std::vector<std::string> Versions() {
    return Rows(db_, "SELECT version, name FROM schema_version ORDER BY version");
  }

  px800::test::PgCluster cluster_;
  PgConnection db_;
};

TEST_F(Schema, AnEmptyDatabaseGetsEveryFileOnceAndThenIsCurrent) {
  const auto files = px800::central::EmbeddedSchema();
  ASSERT_FALSE(files.empty());
  std::vector<std::string> names, versions;
  // The expected applied names and schema_version rows, in the embedded files' order.
  for (const SchemaFile& f : files) {
    names.emplace_back(f.Name);
    versions.push_back(std::to_string(f.Version) + "|" + std::string(f.Name));
  }

  const SchemaOutcome first = InitSchema(db_);
  EXPECT_EQ(first.Result, SchemaOutcome::Kind::Applied) << first.Error;
  EXPECT_EQ(first.Applied, names);
  EXPECT_EQ(first.Version, files.back().Version);
  EXPECT_EQ(Versions(), versions);
  // Saved so the second run can be shown to write nothing, down to the timestamps.
  const auto appliedAt = Rows(db_, "SELECT applied_at FROM schema_version ORDER BY version");

  const SchemaOutcome again = InitSchema(db_);
  EXPECT_EQ(again.Result, SchemaOutcome::Kind::Current) << again.Error;
  EXPECT_TRUE(again.Applied.empty());
  EXPECT_EQ(again.Version, files.back().Version);
  EXPECT_EQ(Rows(db_, "SELECT applied_at FROM schema_version ORDER BY version"), appliedAt);

  // What the rest of the program and the queries of the line rely on is there.
  for (const char* relation :
       {"record_lines", "yield_per_station", "yield_per_channel", "failures_per_cause",
        "yield_per_hour", "serial_sequences", "serial_leases"}) {
    // count(*) fails on a missing relation, so "0" shows that each one exists and starts empty.
    EXPECT_EQ(Rows(db_, std::string("SELECT count(*) FROM ") + relation).front(), "0") << relation;
  }
}

TEST_F(Schema, OnlyTheFilesNewerThanTheDatabaseAreApplied) {
  // The first file must create schema_version itself, because InitSchema records each applied file
  // there.
  const SchemaFile first[] = {
      {1, "001_a.sql",
       "CREATE TABLE schema_version (version integer PRIMARY KEY, name text NOT NULL, "
       "applied_at timestamptz NOT NULL DEFAULT now()); CREATE TABLE a (x integer);"}};
  const SchemaFile both[] = {first[0], {2, "002_b.sql", "CREATE TABLE b (x integer);"}};

  EXPECT_EQ(InitSchema(db_, first).Applied, std::vector<std::string>{"001_a.sql"});
  // 001 again would fail: its table exists.
  const SchemaOutcome later = InitSchema(db_, both);
  EXPECT_EQ(later.Result, SchemaOutcome::Kind::Applied) << later.Error;
  EXPECT_EQ(later.Applied, std::vector<std::string>{"002_b.sql"});
  EXPECT_EQ(later.Version, 2);
  EXPECT_EQ(Versions(), (std::vector<std::string>{"1|001_a.sql", "2|002_b.sql"}));
}

TEST_F(Schema, AFileThatFailsLeavesNothingOfItself) {
  const SchemaFile files[] = {
      {1, "001_a.sql",
       "CREATE TABLE schema_version (version integer PRIMARY KEY, name text NOT NULL, "
       "applied_at timestamptz NOT NULL DEFAULT now());"},
      {2, "002_b.sql", "CREATE TABLE b (x integer); INSERT INTO b VALUES (1); SELECT 1/0;"},
      {3, "003_c.sql", "CREATE TABLE c (x integer);"}};

  // 002 creates b and inserts a row, then fails on 1/0.
  const SchemaOutcome outcome = InitSchema(db_, files);
  EXPECT_EQ(outcome.Result, SchemaOutcome::Kind::Failed);
  EXPECT_NE(outcome.Error.find("002_b.sql"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find("division by zero"), std::string::npos) << outcome.Error;
  // 001 stays applied. 003 is never tried once 002 has failed.
  EXPECT_EQ(outcome.Applied, std::vector<std::string>{"001_a.sql"});
  EXPECT_EQ(Versions(), std::vector<std::string>{"1|001_a.sql"});
  // b is gone, so all of 002 was undone. c was never made.
  EXPECT_EQ(Rows(db_, "SELECT to_regclass('b') IS NULL, to_regclass('c') IS NULL").front(), "t|t");
}

TEST_F(Schema, ADatabaseOfALaterProgramIsLeftAlone) {
  ASSERT_EQ(InitSchema(db_).Result, SchemaOutcome::Kind::Applied);
  // Records a version above any embedded one, as a later program would.
  ASSERT_TRUE(
      db_.Exec("INSERT INTO schema_version (version, name) VALUES (900, '900_later.sql')").Ok());
  const auto before = Versions();

  const SchemaOutcome outcome = InitSchema(db_);
  EXPECT_EQ(outcome.Result, SchemaOutcome::Kind::TooNew);
  EXPECT_EQ(outcome.Version, 900);
  EXPECT_NE(outcome.Error.find("900"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find("newer than this program"), std::string::npos) << outcome.Error;
  // Neither the rows nor the version changed.
  EXPECT_EQ(Versions(), before);
}

}  // namespace

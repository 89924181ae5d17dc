// record find and record report on the line's central store, against a real server: the
// store answers with the very lines the stations' files hold.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "central/Pg.hpp"
#include "central/RecordPush.hpp"
#include "central/Schema.hpp"
#include "central/StationRecord.hpp"
#include "cli/RecordCentral.hpp"
#include "cli/RecordQueries.hpp"
#include "support/PgCluster.hpp"
#include "support/TempDir.hpp"

namespace px800::cli {
namespace {

class CentralQueries : public ::testing::Test {
 protected:
  // Every test shares this data. st1 has three ok lines of the 13th in lot L7, one failure, and
  // one chip-ID read. st2 has lot L8 lines with a fingerprint and two timeouts on channel 4.
  void SetUp() override {
    if (!cluster_.Unavailable().empty()) GTEST_SKIP() << cluster_.Unavailable();
    std::string error;
    ASSERT_TRUE(db_.Open(cluster_.Url(), error)) << error;
    // Expects Applied, not only no error, since each test starts on a fresh database.
    ASSERT_EQ(central::InitSchema(db_).Result, central::SchemaOutcome::Kind::Applied);
    // Two stations, two lots, two jobs, failures, a chip read for its ID.
    one_.Append("2026-12-13", 3, {{"lot", "L7"}, {"time", "2026-12-13T07:00:00"}});
    one_.Append("2026-12-14", 1,
                {{"lot", "L7"},
                 {"result", "failed"},
                 {"text", "Program Error!"},
                 {"serial_number", nullptr}});
    // The chip read has no uid and no serial number. The central find must still match it by its
    // chip ID given with colons and in lower case.
    one_.Append("2026-12-14", 1,
                {{"command", "read-chip-id"},
                 {"chip_id", "00AA11BB22CC"},
                 {"chip_uid", nullptr},
                 {"serial_number", nullptr},
                 {"result", "ok"}});
    two_.Append("2026-12-14", 2, {{"lot", "L8"}, {"fingerprint", "0x99990000"}});
    two_.Append(
        "2026-12-14", 2,
        {{"lot", "L8"}, {"result", "timeout"}, {"text", "Command timed out"}, {"channel", 4}});
    // Each station pushes its own folder with its own cursor. Warnings are dropped.
    for (test::StationRecord* station : {&one_, &two_}) {
      central::RecordPush push(central::RecordsFolder(station->AppDir()),
                               central::PushCursorFile(station->AppDir()), [](std::string_view) {});
      central::PushCounts counts;
      ASSERT_TRUE(push.PushOnce(db_, counts, error)) << error;
    }
  }

  // What the two stations' files answer, station by station.
  std::pair<int, std::string> FromFiles(const RecordQuery& query) {
    std::string all;
    // The combined status is 0 if either station's find returned 0, and 1 only if both found
    // nothing.
    int status = 1;
    for (const test::StationRecord* station : {&one_, &two_}) {
      std::ostringstream out, err;
      if (RunRecordFind({.AppDir = station->AppDir()}, query, out, err) == 0) status = 0;
      // Station one's output comes before station two's, so the central answer must use the same
      // order.
      all += out.str();
    }
    return {status, all};
  }

  test::PgCluster cluster_;
  central::PgConnection db_;
  test::TempDir dir_;
  test::StationRecord one_{dir_ / "one", "st1"};
  test::StationRecord two_{dir_ / "two", "st2"};
};

TEST_F(CentralQueries, FindGivesTheLinesTheStationsFilesHold) {
  const struct {
    const char* name;
    RecordQuery query;
    std::size_t lines;
  } cases[] = {
      {"serial number", {.SerialNumber = 1002}, 2},  // each station numbered a chip 1002
      {"uid", {.Uid = "0031ff000003"}, 2},           // the two stations' third chips (test data)
      {"a read chip ID", {.Uid = "00:aa:11:bb:22:cc"}, 1},
      {"lot", {.Lot = "L7"}, 4},
      {"fingerprint", {.Fingerprint = "99990000"}, 2},
      {"lot and serial number", {.SerialNumber = 1002, .Lot = "L8"}, 1},
      {"none", {.Lot = "L9"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [fileStatus, files] = FromFiles(c.query);
    std::ostringstream out, err;
    const int status = RunRecordFindCentral(cluster_.Url(), c.query, false, out, err);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), files);
    EXPECT_EQ(status, fileStatus);
    // Status 0 means lines were found and 1 means none, as with the files.
    EXPECT_EQ(status, c.lines == 0 ? 1 : 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), '\n'), static_cast<long>(c.lines)) << files;
  }
  std::ostringstream out, err;
  // An unreachable server gives status 1 and an error message, not an empty answer.
  EXPECT_EQ(RunRecordFindCentral(cluster_.DeadUrl(), {.Lot = "L7"}, false, out, err), 1);
  EXPECT_NE(err.str().find("Cannot reach"), std::string::npos) << err.str();
}

TEST_F(CentralQueries, ReportCountsPerStationChannelAndCause) {
  // Forces JSON output, expects status 0, and returns the `rows` array.
  const auto report = [&](ReportOptions options) {
    options.Json = true;
    std::ostringstream out, err;
    EXPECT_EQ(RunRecordReport(cluster_.Url(), options, out, err), 0) << err.str();
    return nlohmann::json::parse(out.str())["rows"];
  };
  const auto stations = report({});
  ASSERT_EQ(stations.size(), 2u) << stations;
  EXPECT_EQ(stations[0]["station"], "st1");
  EXPECT_EQ(stations[0]["ok"], 4);
  EXPECT_EQ(stations[0]["failed"], 1);
  // st1 has 3 ok lines on the 13th plus the ok chip read, so ok is 4. With its 1 failure the yield
  // is 4 / 5 = 80.0. st2's failed count of 2 is its two timeouts.
  EXPECT_EQ(stations[0]["yield"], 80.0);
  EXPECT_EQ(stations[1]["failed"], 2);
  const auto since = report({.Since = "2026-12-14"});
  EXPECT_EQ(since[0]["ok"], 1);  // the three of the day before are left out
  // "Command timed out" (2 lines) comes before "Program Error!" (1 line).
  const auto causes = report({.By = "cause"});
  ASSERT_EQ(causes.size(), 2u) << causes;
  EXPECT_EQ(causes[0]["cause"], "Command timed out");
  EXPECT_EQ(causes[0]["count"], 2);
  const auto channels = report({.By = "channel"});
  bool four = false;
  for (const auto& row : channels)
    four = four || (row["station"] == "st2" && row["channel"] == 4 && row["failed"] == 2);
  EXPECT_TRUE(four) << channels;

  std::ostringstream out, err;
  // A date that cannot exist gives status 2, and the error repeats the bad value.
  EXPECT_EQ(RunRecordReport(cluster_.Url(), {.Since = "2026-13-45"}, out, err), 2);
  EXPECT_NE(err.str().find("2026-13-45"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace px800::cli

/*
 * Tests record find and record verify over two day files written through app::RecordChain, and the
 * parsing of serial numbers given in decimal or hex. The fixture appends five lines through the
 * chain and keeps each one's dump in written, so find's output can be compared byte for byte with
 * what is in the files. Station() points the verbs at the temporary folder as the app folder, and
 * the record files sit in its records subfolder.
 */
#include "cli/RecordQueries.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/RecordChain.hpp"
#include "support/TempDir.hpp"

namespace px800::cli {
namespace {

// Two days of one station: chips of two lots and two jobs, one that failed (its number
// voided, so it names none) and a chip read for its ID.
struct RecordQueriesTest : ::testing::Test {
  // The folder and station are set before the first Add, because Append writes under both.
  RecordQueriesTest() {
    chain.SetFolder(dir / "records");
    chain.SetStation("st1");
    Add("2026-12-01", {{"lot", "L7"},
                       {"fingerprint", "1A2B3C4D"},
                       {"serial_number", 1001},
                       {"chip_uid", "00AA11BB22CC33DD44EE55FF"},
                       {"result", "ok"}});
    Add("2026-12-01", {{"lot", "L7"},
                       {"fingerprint", "1A2B3C4D"},
                       {"result", "failed"},
                       {"chip_uid", "0102030405060708090A0B0C"}});
    Add("2026-12-02",
        {{"lot", "L8"}, {"fingerprint", "1A2B3C4D"}, {"serial_number", 1002}, {"result", "ok"}});
    Add("2026-12-02",
        {{"lot", "L8"}, {"fingerprint", "99990000"}, {"serial_number", 5}, {"result", "ok"}});
    Add("2026-12-02", {{"command", "read-chip-id"}, {"chip_id", "0102030405060708090A0B0C"}});
  }
  // The line is dumped after Append on one line, with invalid UTF-8 replaced instead of thrown,
  // giving the text that find is expected to print back.
  void Add(const std::string& day, nlohmann::json line) {
    std::string error;
    ASSERT_TRUE(chain.Append(dir / ("records/" + day + ".jsonl"), line, error)) << error;
    written.push_back(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // Only the app folder is given, so the verbs look up the records folder under it themselves.
  RecordFilesOptions Station() const { return {.AppDir = dir / ""}; }

  test::TempDir dir;
  app::RecordChain chain;
  std::vector<std::string> written;  // each line as it stands in its file
};

// A search that finds nothing exits with 1, a search that finds lines exits with 0, and neither
// writes to the error stream.
TEST_F(RecordQueriesTest, FindGivesTheMatchingLinesAsTheyStand) {
  const struct {
    const char* name;
    RecordQuery query;
    std::vector<int> lines;  // of written
  } cases[] = {
      {"serial number", {.SerialNumber = 1002}, {2}},
      {"a number no chip kept", {.SerialNumber = 1003}, {}},
      {"uid, any case", {.Uid = "00aa11bb22cc33dd44ee55ff"}, {0}},
      {"uid of a failed chip and of a read", {.Uid = "0102030405060708090A0B0C"}, {1, 4}},
      {"lot", {.Lot = "L7"}, {0, 1}},
      {"lot is exact", {.Lot = "l7"}, {}},
      {"fingerprint with 0x", {.Fingerprint = "0x1a2b3c4d"}, {0, 1, 2}},
      {"lot and fingerprint", {.Lot = "L8", .Fingerprint = "1A2B3C4D"}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    const int status = RunRecordFind(Station(), c.query, out, err);
    std::string expected;
    // Builds the expected output from written in file order, each line followed by a newline.
    for (const int n : c.lines) expected += written[static_cast<std::size_t>(n)] + '\n';
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(status, c.lines.empty() ? 1 : 0);
    EXPECT_EQ(err.str(), "");
  }
}

// 0x3EA is 3 x 256 + 14 x 16 + 10 = 1002; an empty string, trailing letters, a sign and a bare
// "0x" are each refused.
TEST(RecordQuery, SerialNumbersAreDecimalOrHex) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t number;
  } cases[] = {{"1002", true, 1002}, {"0x3EA", true, 1002}, {"", false, 0},
               {"12a", false, 0},    {"-1", false, 0},      {"0x", false, 0}};
  for (const auto& c : cases) {
    std::uint64_t number = 0;
    EXPECT_EQ(ParseSerialNumber(c.text, number), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(number, c.number) << c.text;
    }
  }
}

TEST_F(RecordQueriesTest, VerifyNamesTheFileAndLineOfARemovedLine) {
  std::ostringstream out, err;
  // Status 0 and a line count for each day file while every prev field matches.
  EXPECT_EQ(RunRecordVerify(Station(), out, err), 0) << out.str() << err.str();
  EXPECT_EQ(out.str(), dir / "records/2026-12-01.jsonl: 2 lines, the chain is whole\n" +
                           dir / "records/2026-12-02.jsonl: 3 lines, the chain is whole\n");
  const std::string day2 = dir / "records/2026-12-02.jsonl";
  dir.Write("records/2026-12-02.jsonl", written[2] + '\n' + written[4] + '\n');
  out.str("");
  EXPECT_EQ(RunRecordVerify(Station(), out, err), 1);
  EXPECT_NE(out.str().find(day2 + ": line 2: its prev is not the SHA-256 of line 1"),
            std::string::npos)
      << out.str();
  out.str("");
  // Files named outright are read instead of the app folder's records; a missing one ends with
  // status 2 and is named on the error stream.
  EXPECT_EQ(RunRecordVerify({.Files = {dir / "none.jsonl"}}, out, err), 2);
  EXPECT_NE(err.str().find("none.jsonl"), std::string::npos);
}

}  // namespace
}  // namespace px800::cli

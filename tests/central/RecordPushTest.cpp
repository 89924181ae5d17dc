// A station's record files pushed to a real server: each whole line reaches the database once,
// byte for byte, whatever crashes, retries and damaged lines come between.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "central/Pg.hpp"
#include "central/RecordPush.hpp"
#include "central/Schema.hpp"
#include "central/StationRecord.hpp"
#include "support/PgCluster.hpp"
#include "support/TempDir.hpp"

namespace {

using px800::central::PgConnection;
using px800::central::PushCounts;
using px800::central::RecordPush;
using px800::test::Rows;
using px800::test::StationRecord;
using px800::test::TempDir;

// The two days name two record files of the station. Tests that write to both check that the
// database keeps the station's order across files, since Lines() sorts by seq.
constexpr const char* kDay1 = "2026-12-14";
constexpr const char* kDay2 = "2026-12-15";

// Takes `a` by value, appends `b` to it and returns it, so calls can be nested to build the
// expected lines in the order they were written.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Push : public ::testing::Test {
 protected:
  // Skips the test when no server can be had. It opens `db_`, the fixture's own connection, which
  // is used only to read and change the database around the pushes, and applies the schema so
  // `record_lines` and the views exist.
  void SetUp() override {
    if (!cluster_.Unavailable().empty()) GTEST_SKIP() << cluster_.Unavailable();
    std::string error;
    ASSERT_TRUE(db_.Open(cluster_.Url(), error)) << error;
    ASSERT_EQ(px800::central::InitSchema(db_).Error, "");
  }

  // The cursor file that each RecordPush reads and writes in the app folder. Tests read it,
  // overwrite it or delete it to act out crashes and damage.
  std::string Cursor() const { return px800::central::PushCursorFile(app_ / ""); }

  // One push as `record push` runs it: its own connection, the counts, the warnings.
  struct Run {
    bool Ok = false;
    PushCounts Counts;
    std::vector<std::string> Warnings;
    std::string Error;
  };
  // Opens a fresh connection through OpenForPush for every push, so a stopped server or a
  // different `url` touches only this run and never `db_`. On a failed connection it returns at
  // once with Ok false and the error. `batchLines` is the number of lines per transaction: 1234
  // lines at 500 give three transactions.
  Run PushOnce(std::size_t batchLines = 500, const std::string& url = "") {
    Run run;
    PgConnection db;
    if (!px800::central::OpenForPush(db, url.empty() ? cluster_.Url() : url, run.Error)) {
      return run;
    }
    RecordPush push(
        px800::central::RecordsFolder(app_ / ""), Cursor(),
        [&run](std::string_view w) { run.Warnings.emplace_back(w); }, batchLines);
    run.Ok = push.PushOnce(db, run.Counts, run.Error);
    return run;
  }

  // The database's lines, in the station's order.
  std::vector<std::string> Lines() {
    // Sorting by station and then seq gives the order in which StationRecord appended the lines,
    // so the result can be compared directly with the lists that Append returns.
    return Rows(db_, "SELECT line FROM record_lines ORDER BY station, seq");
  }

  // Members are built in declaration order, so `app_` exists before `station_` is constructed
  // inside it.
  px800::test::PgCluster cluster_;
  PgConnection db_;
  TempDir app_;
  StationRecord station_{app_ / "", "ST-07"};
};

TEST_F(Push, EveryWholeLineArrivesOnceByteForByteAndATornOneWhenItEnds) {
  const auto day1 = station_.Append(kDay1, 3);
  const auto day2 = station_.Append(kDay2, 2);

  // A first push to an empty database finds every line new: 3 + 2 = 5 pushed and none already
  // there.
  Run run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 5u);
  EXPECT_EQ(run.Counts.Already, 0u);
  EXPECT_EQ(Lines(), Joined(day1, day2));

  // More lines, the last still being written.
  const auto more = station_.Append(kDay2, 2);
  // Next gives the text of the station's next line without writing it. Half of it is then appended
  // with no newline, like a write still in progress.
  const std::string torn = station_.Next(kDay2);
  station_.AppendBytes(kDay2, torn.substr(0, torn.size() / 2));
  run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 2u);
  EXPECT_EQ(Lines(), Joined(Joined(day1, day2), more));
  // A line with no newline yet is left for a later push, so a push with nothing else new pushes
  // nothing.
  EXPECT_EQ(PushOnce().Counts.Pushed, 0u) << "the torn line is not whole yet";

  // The second half plus the newline completes exactly the line from Next, so the database must
  // end up holding it byte for byte.
  station_.AppendBytes(kDay2, torn.substr(torn.size() / 2) + "\n");
  run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 1u);
  EXPECT_EQ(Lines(), Joined(Joined(Joined(day1, day2), more), {torn}));
  // A cross-check against what the two files themselves now hold, read back from disk.
  EXPECT_EQ(Lines(), Joined(station_.Lines(kDay1), station_.Lines(kDay2)));
}

TEST_F(Push, TheColumnsHoldTheLinesFields) {
  // The serial number 5000000000 is above the 32-bit range, so the column must keep a 64-bit
  // value. The text is non-ASCII so that UTF-8 has to survive the round trip.
  const std::string line = station_.Append(kDay1, 1,
                                           {{"channel", 4},
                                            {"result", "failed"},
                                            {"text", "校验失败"},
                                            {"code", 7},
                                            {"serial_number", 5000000000LL}})[0];
  ASSERT_TRUE(PushOnce().Ok);
  // The fields not overridden above come from StationRecord's own defaults for the first line of
  // the day.
  EXPECT_EQ(Rows(db_,
                 "SELECT station, seq, uuid, time, channel, command, result, text, fingerprint, "
                 "lot, operator, serial_number, chip_uid, code, doc->>'prev' FROM record_lines"),
            std::vector<std::string>{
                "ST-07|1|5a0c2e4f-1b2d-4e6f-8a9b-000000000001|2026-12-14 06:00:01|4|auto|failed|"
                "校验失败|0x1A2B3C4D|L-2026-50|wang|5000000000|0031FF000001|7|" +
                std::string(64, '0')});
  // Dollar quoting lets the line's double quotes pass unescaped. Comparing as jsonb checks that
  // `doc` holds the whole line, not only the columns.
  EXPECT_EQ(Rows(db_, "SELECT doc = $$" + line + "$$::jsonb FROM record_lines").front(), "t");
}

// Values of the wrong kind or form leave their column empty; the line itself still goes, whole.
TEST_F(Push, AFieldOfTheWrongFormIsNullAndTheLineStillGoes) {
  // Each case names the column that must come out NULL and the field value that should cause it: a
  // date that does not exist, a space instead of T, hour 24, a number written as a string, a value
  // beyond the column's range, a fraction, a cut or non-hex uuid, a null, and a number where text
  // is expected.
  const struct {
    const char* column;
    nlohmann::json fields;
  } cases[] = {
      {"time", {{"time", "2026-02-29T06:00:00"}}},  // not a leap year
      {"time", {{"time", "2026-12-14 06:00:00"}}},
      {"time", {{"time", "2026-12-14T24:00:00"}}},
      {"channel", {{"channel", "3"}}},
      {"channel", {{"channel", 4294967296LL}}},
      {"channel", {{"channel", 2.5}}},
      {"uuid", {{"uuid", "5a0c2e4f-1b2d-4e6f-8a9b"}}},
      {"uuid", {{"uuid", "5a0c2e4f-1b2d-4e6f-8a9b-00000000000g"}}},
      {"serial_number", {{"serial_number", 18446744073709551615ULL}}},
      {"code", {{"code", nullptr}}},
      {"lot", {{"lot", 12}}},
  };
  std::vector<std::string> lines;
  // One line per case on a fresh station, so case i is the line with seq i + 1, the number the
  // checks below query by.
  for (const auto& c : cases) lines.push_back(station_.Append(kDay1, 1, c.fields)[0]);

  const Run run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  // Every case is pushed: a bad field never stops its line from going.
  EXPECT_EQ(run.Counts.Pushed, std::size(cases));
  EXPECT_EQ(Lines(), lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Rows(db_, fmt::format("SELECT {} IS NULL FROM record_lines WHERE seq = {}",
                                    cases[i].column, i + 1))
                  .front(),
              "t")
        << cases[i].fields.dump();
  }
}

// A cursor behind the database (deleted, damaged, or from before a crash that came after the
// commit) sends lines again: the database keeps each once.
TEST_F(Push, ACursorBehindTheDatabaseRepeatsNoLine) {
  // Each case moves the cursor behind the database in its own way. `before` is the cursor text
  // saved before the last push.
  const struct {
    const char* name;
    void (*behind)(const std::string& cursor, const std::string& before);
  } cases[] = {
      {"deleted",
       [](const std::string& cursor, const std::string&) { std::filesystem::remove(cursor); }},
      {"not a cursor", [](const std::string& cursor,
                          const std::string&) { std::ofstream(cursor) << "{\"files\": 3"; }},
      {"of before the last push",
       [](const std::string& cursor, const std::string& before) {
         std::ofstream(cursor) << before;
       }},
  };
  // The same station runs through all the cases in turn, so each case starts with the lines that
  // the earlier cases left in the database.
  station_.Append(kDay1, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the cursor up to date, saves it, then pushes three more lines so that `before` is one
    // push behind.
    ASSERT_TRUE(PushOnce().Ok);
    const std::string before = TempDir::Read(Cursor());
    station_.Append(kDay2, 3);
    ASSERT_TRUE(PushOnce().Ok);
    const auto lines = Lines();

    c.behind(Cursor(), before);
    station_.Append(kDay2, 1);
    const Run run = PushOnce();
    ASSERT_TRUE(run.Ok) << run.Error;
    EXPECT_EQ(run.Counts.Pushed, 1u);
    // At least the three lines of the last push are sent again and found present. A deleted cursor
    // resends every earlier line too, hence GE and not EQ.
    EXPECT_GE(run.Counts.Already, 3u);
    EXPECT_EQ(Lines(), Joined(lines, {station_.Lines(kDay2).back()}));
    // Equal counts mean no line is held twice, whatever was resent.
    EXPECT_EQ(Rows(db_, "SELECT count(DISTINCT line) = count(*) FROM record_lines").front(), "t");
  }
}

// The cursor moves past a batch only once the database has committed it: a failed commit or a
// server gone mid-push leaves it where it was, and the next push brings every line once.
TEST_F(Push, TheCursorMovesOnlyAfterTheDatabaseCommitted) {
  const struct {
    const char* name;
    bool (*fail)(PgConnection& db, px800::test::PgCluster& cluster);
    bool (*heal)(PgConnection& db, px800::test::PgCluster& cluster);
  } cases[] = {
      {"the commit is refused",
       [](PgConnection& db, px800::test::PgCluster&) {
         // A deferred constraint trigger fires only at commit. The inserts succeed and the commit
         // itself fails, which is the case this test is about.
         return db
             .Script(
                 "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$BEGIN RAISE EXCEPTION 'refused at commit'; END$$;"
                 "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON record_lines "
                 "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse();")
             .Ok();
       },
       [](PgConnection& db, px800::test::PgCluster&) {
         return db.Script("DROP TRIGGER refuse ON record_lines; DROP FUNCTION refuse();").Ok();
       }},
      {"the server stops",
       [](PgConnection&, px800::test::PgCluster& cluster) { return cluster.Stop(); },
       [](PgConnection& db, px800::test::PgCluster& cluster) {
         std::string error;
         // Restarts the server and reopens `db_`, because its old connection died with the server.
         return cluster.Start() && db.Open(cluster.Url(), error);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    station_.Append(kDay1, 2);
    // A batch size of 2 here makes the three new lines below go as a batch of two, then a batch of
    // one.
    ASSERT_TRUE(PushOnce(2).Ok);
    const std::string cursor = TempDir::Read(Cursor());
    const auto lines = Lines();

    station_.Append(kDay1, 3);
    ASSERT_TRUE(c.fail(db_, cluster_));
    // The first batch of two fails: nothing of it may count as pushed.
    const Run failed = PushOnce(2);
    EXPECT_FALSE(failed.Ok);
    EXPECT_NE(failed.Error, "");
    EXPECT_EQ(failed.Counts.Pushed, 0u);
    // The cursor file must be unchanged byte for byte, since the failed batch was never committed.
    EXPECT_EQ(TempDir::Read(Cursor()), cursor);

    ASSERT_TRUE(c.heal(db_, cluster_));
    // Nothing of the failed batch is left in the database before the retry.
    EXPECT_EQ(Lines(), lines);
    const Run run = PushOnce(2);
    ASSERT_TRUE(run.Ok) << run.Error;
    // Already 0 proves that none of the three lines had reached the database, and Pushed 3 that
    // none was lost.
    EXPECT_EQ(run.Counts.Pushed, 3u);
    EXPECT_EQ(run.Counts.Already, 0u);
    EXPECT_EQ(Lines(), station_.Lines(kDay1));
  }
}

TEST_F(Push, DamagedLinesArePassedOverByTheirNumbers) {
  const std::string good = station_.Next(kDay1);
  const struct {
    std::string line;
    const char* why;  // in the warning; nullptr: no warning
  } lines[] = {
      {good, nullptr},
      {"{\"station\": \"ST-07\", \"seq\": 2, ", "not JSON"},
      {station_.Next(kDay1), nullptr},
      {"[1, 2, 3]", "not a JSON object"},
      {R"({"time": "2026-12-14T06:00:00", "channel": 1, "result": "ok"})", nullptr},  // older
      {R"({"station": "ST-07", "channel": 1, "result": "ok"})", "no sequence number"},
      {R"({"seq": 9, "channel": 1})", "no station"},
      {station_.Next(kDay1, {{"seq", 0}}), "no sequence number"},
      {station_.Next(kDay1, {{"seq", "5"}}), "no sequence number"},
      {station_.Next(kDay1, {{"station", 7}}), "no station"},
      {station_.Next(kDay1, {{"station", ""}}), "no station"},
      {station_.Next(kDay1, {{"text", std::string("a\0b", 3)}}), "NUL"},
      // Zeros a power cut left after a whole line: the JSON reader stops at the first one.
      {station_.Next(kDay1) + std::string(5, '\0'), "NUL"},
      {station_.Next(kDay1, {{"text", std::string(2 << 20, 'x')}}), "bytes long"},
      {"", nullptr},
      {station_.Next(kDay1), nullptr},
      {R"({"time": "2026-12-14T06:00:09", "channel": 2, "result": "failed"})", nullptr},
  };
  // Every entry gets a newline, so even the lines that end in NUL bytes are whole. With a batch
  // size of 2 the batch boundaries fall among the damaged lines.
  std::string file;
  for (const auto& l : lines) file += l.line + "\n";
  station_.AppendBytes(kDay1, file);

  const Run run = PushOnce(2);
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 3u);
  // The two Older lines are the ones without station and seq.
  EXPECT_EQ(run.Counts.Older, 2u);
  std::vector<std::string> expected;
  for (std::size_t n = 1; n <= std::size(lines); ++n) {
    if (lines[n - 1].why == nullptr) continue;
    // The expected warnings begin with the 1-based line number and the file's path, one for each
    // entry with a `why`.
    expected.push_back(fmt::format("line {} of {} is passed over: ", n, station_.Path(kDay1)));
  }
  EXPECT_EQ(run.Counts.PassedOver, expected.size());
  ASSERT_EQ(run.Warnings.size(), expected.size());
  // `i` walks the warnings while `n` walks the table, and `i` advances only for lines that should
  // warn.
  for (std::size_t i = 0, n = 0; n < std::size(lines); ++n) {
    if (lines[n].why == nullptr) continue;
    EXPECT_TRUE(run.Warnings[i].starts_with(expected[i])) << run.Warnings[i];
    EXPECT_NE(run.Warnings[i].find(lines[n].why), std::string::npos) << run.Warnings[i];
    ++i;
  }
  // Indices 0, 2 and 15 are the three whole records made by StationRecord.
  EXPECT_EQ(Lines(), (std::vector<std::string>{lines[0].line, lines[2].line, lines[15].line}));

  // Passed over once: the cursor is past them.
  const Run again = PushOnce();
  // The cursor moved past the damaged lines, so a second push warns about none of them and counts
  // none again.
  EXPECT_TRUE(again.Warnings.empty());
  EXPECT_EQ(again.Counts.PassedOver + again.Counts.Older, 0u);
}

// A line the database itself refuses (here a lot name too long for its index) must not hold
// back the lines of its batch, nor every line after it.
TEST_F(Push, ALineTheDatabaseRefusesHoldsBackNoOther) {
  // Builds a 20000-character lot. Each step updates `x` with 32-bit wrapping arithmetic, and its
  // top four bits (`x >> 28`, 0 to 15) pick one hex digit.
  std::string lot;
  std::uint32_t x = 1;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1664525u + 1013904223u;
    lot += "0123456789abcdef"[x >> 28];
  }
  // The lines get seq 1 and 2, then 3 with the long lot, then 4 and 5, all inside one default
  // batch of 500.
  station_.Append(kDay1, 2);
  station_.Append(kDay1, 1, {{"lot", lot}});
  station_.Append(kDay1, 2);

  const Run run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 4u);
  EXPECT_EQ(run.Counts.PassedOver, 1u);
  ASSERT_EQ(run.Warnings.size(), 1u);
  EXPECT_TRUE(run.Warnings[0].starts_with("line 3 of")) << run.Warnings[0];
  // Only seq 3 is missing: the batch around it still committed.
  EXPECT_EQ(Rows(db_, "SELECT seq FROM record_lines ORDER BY seq"),
            (std::vector<std::string>{"1", "2", "4", "5"}));
}

// Batches end anywhere among the lines, damaged ones too: every size gives the same database
// and the same counts.
TEST_F(Push, EveryBatchSizeGivesTheSameDatabase) {
  // Three rounds of two good lines followed by one line that is not a record: nine lines, three of
  // them damaged.
  std::vector<std::string> good;
  for (int i = 0; i < 3; ++i) {
    const auto lines = station_.Append(kDay1, 2);
    good.insert(good.end(), lines.begin(), lines.end());
    station_.AppendBytes(kDay1, "not a record\n");
  }
  // With nine lines, sizes 1, 2 and 3 put batch ends before, on and after the damaged lines, and
  // 500 puts them all in one batch.
  for (const std::size_t batch : {1, 2, 3, 500}) {
    SCOPED_TRACE(batch);
    // Emptying the table and removing the cursor make each batch size start from nothing.
    ASSERT_TRUE(db_.Exec("TRUNCATE record_lines").Ok());
    std::filesystem::remove(Cursor());
    const Run run = PushOnce(batch);
    ASSERT_TRUE(run.Ok) << run.Error;
    EXPECT_EQ(run.Counts.Pushed, 6u);
    EXPECT_EQ(run.Counts.PassedOver, 3u);
    EXPECT_EQ(Lines(), good);
    EXPECT_EQ(PushOnce(batch).Counts.Pushed, 0u);
  }
}

// At the default 500, 1234 lines go as 500 + 500 + 234.
TEST_F(Push, ThousandsOfLinesGoInSeveralTransactions) {
  const auto lines = station_.Append(kDay1, 1234);
  const Run run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 1234u);
  EXPECT_EQ(Lines(), lines);
  // Three batches: the rows carry three transaction IDs.
  EXPECT_EQ(Rows(db_, "SELECT count(DISTINCT xmin::text) FROM record_lines").front(), "3");
}

// After the first push the cursor points past five lines. The file is then replaced by a two-line
// one, so it is shorter than the cursor's position.
TEST_F(Push, AFileShorterThanItsCursorIsPushedFromItsStart) {
  station_.Append(kDay1, 5);
  ASSERT_TRUE(PushOnce().Ok);
  std::filesystem::remove(station_.Path(kDay1));
  const auto lines = station_.Append(kDay1, 2);

  const Run run = PushOnce();
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 2u);
  ASSERT_EQ(run.Warnings.size(), 1u);
  EXPECT_NE(run.Warnings[0].find("shorter"), std::string::npos) << run.Warnings[0];
  // The new lines continue the station's numbering (6 and 7), so they are looked up above seq 5.
  EXPECT_EQ(Rows(db_, "SELECT line FROM record_lines WHERE seq > 5 ORDER BY seq"), lines);
}

// The cursor left by the push to `db_` must not stop the three lines from going to a second
// database, and the push warns that the cursor is of another one.
TEST_F(Push, ACursorOfAnotherDatabaseCountsForNothingThere) {
  const auto lines = station_.Append(kDay1, 3);
  ASSERT_TRUE(PushOnce().Ok);

  px800::test::PgCluster other;
  ASSERT_EQ(other.Unavailable(), "");
  {
    PgConnection db;
    std::string error;
    ASSERT_TRUE(db.Open(other.Url(), error)) << error;
    ASSERT_EQ(px800::central::InitSchema(db).Error, "");
  }
  const Run run = PushOnce(500, other.Url());
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(run.Counts.Pushed, 3u);
  ASSERT_EQ(run.Warnings.size(), 1u);
  EXPECT_NE(run.Warnings[0].find("another database"), std::string::npos) << run.Warnings[0];
}

// `bare` never gets InitSchema. The push must fail with a hint to run db init and must write no
// cursor file.
TEST_F(Push, ADatabaseWithoutTheSchemaIsToldSo) {
  px800::test::PgCluster bare;
  ASSERT_EQ(bare.Unavailable(), "");
  station_.Append(kDay1, 1);
  const Run run = PushOnce(500, bare.Url());
  EXPECT_FALSE(run.Ok);
  EXPECT_NE(run.Error.find("no px800 schema yet: run px800-cli db init"), std::string::npos)
      << run.Error;
  EXPECT_FALSE(std::filesystem::exists(Cursor()));
}

// The views the line's reports read, over lines of two stations.
TEST_F(Push, TheViewsCountYieldsAndCauses) {
  // ST-07 has 3 ok lines on channel 1 and 1 failed line on channel 2, so its yield is 3 / 4 =
  // 75.00. ST-08 has a timeout and a failure on channel 1, plus a refused command whose result is
  // null. That last line shows up in neither the station nor the hour counts. Hours come from the
  // time field, not from the file's day.
  StationRecord other(app_ / "", "ST-08");
  station_.Append(kDay1, 3, {{"channel", 1}, {"result", "ok"}, {"time", "2026-12-14T06:10:00"}});
  station_.Append(kDay1, 1,
                  {{"channel", 2},
                   {"result", "failed"},
                   {"text", "校验失败"},
                   {"time", "2026-12-14T07:10:00"}});
  other.Append(
      kDay2, 1,
      {{"channel", 1}, {"result", "timeout"}, {"text", "超时"}, {"time", "2026-12-14T07:20:00"}});
  other.Append(kDay2, 1,
               {{"channel", 1},
                {"result", "failed"},
                {"text", "校验失败"},
                {"time", "2026-12-14T07:30:00"}});
  other.Append(kDay2, 1, {{"command", "refused"}, {"result", nullptr}});
  ASSERT_TRUE(PushOnce().Ok);

  EXPECT_EQ(Rows(db_, "SELECT * FROM yield_per_station ORDER BY station"),
            (std::vector<std::string>{"ST-07|3|1|75.00", "ST-08|0|2|0.00"}));
  EXPECT_EQ(
      Rows(db_, "SELECT * FROM yield_per_channel ORDER BY station, channel"),
      (std::vector<std::string>{"ST-07|1|3|0|100.00", "ST-07|2|0|1|0.00", "ST-08|1|0|2|0.00"}));
  EXPECT_EQ(Rows(db_,
                 "SELECT cause, result, lines, stations FROM failures_per_cause "
                 "ORDER BY lines DESC, cause"),
            (std::vector<std::string>{"校验失败|failed|2|2", "超时|timeout|1|1"}));
  EXPECT_EQ(
      Rows(db_, "SELECT * FROM yield_per_hour ORDER BY hour"),
      (std::vector<std::string>{"2026-12-14 06:00:00|3|0|100.00", "2026-12-14 07:00:00|0|3|0.00"}));
}

}  // namespace

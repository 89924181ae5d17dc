#include "app/RecordChain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/Checksums.hpp"
#include "support/TempDir.hpp"

namespace px800::app {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

struct RecordChainTest : ::testing::Test {
  RecordChainTest() {
    chain.SetFolder(dir / "records");
    chain.SetStation("line2-st4");
  }
  void Append(const std::string& file, int channel) {
    nlohmann::json line = {{"channel", channel}, {"result", "ok"}};
    std::string error;
    ASSERT_TRUE(chain.Append(file, line, error)) << error;
  }
  std::string Day(int n) const {
    return dir / ("records/2026-12-0" + std::to_string(n) + ".jsonl");
  }

  test::TempDir dir;
  RecordChain chain;
};

// Lines are numbered over every file of the station and chained within each file.
TEST_F(RecordChainTest, LinesAreNumberedAcrossFilesAndChainedWithinEach) {
  Append(Day(1), 1);
  Append(Day(1), 2);
  Append(Day(2), 1);
  Append(dir / "elsewhere.jsonl", 3);  // a --record file outside the folder: same numbers
  Append(Day(2), 2);
  const auto first = Lines(test::TempDir::Read(Day(1)));
  const auto second = Lines(test::TempDir::Read(Day(2)));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  std::vector<std::uint64_t> seqs;
  for (const auto& text : {first[0], first[1], second[0], second[1]}) {
    const auto line = nlohmann::json::parse(text);
    EXPECT_EQ(line["station"], "line2-st4");
    EXPECT_EQ(line["uuid"].get<std::string>().size(), 36u);
    seqs.push_back(line["seq"]);
  }
  EXPECT_EQ(seqs, (std::vector<std::uint64_t>{1, 2, 3, 5}));
  EXPECT_EQ(nlohmann::json::parse(first[0])["prev"], kChainStart);
  EXPECT_EQ(nlohmann::json::parse(first[1])["prev"], data::Sha256Hex(first[0]));
  EXPECT_EQ(nlohmann::json::parse(second[1])["prev"], data::Sha256Hex(second[0]));
  EXPECT_NE(nlohmann::json::parse(first[0])["uuid"], nlohmann::json::parse(first[1])["uuid"]);
  EXPECT_TRUE(CheckChain(Joined(first)).Problems.empty());
  EXPECT_EQ(CheckChain(Joined(second)).Chained, 2u);
}

// A station whose number file was deleted or damaged goes on after the highest number its
// records hold, never from 1 again (the central store would drop the new lines as repeats).
TEST_F(RecordChainTest, ALostNumberFileIsRebuiltFromTheRecords) {
  for (const char* damage : std::initializer_list<const char*>{"", "garbage", nullptr}) {
    SCOPED_TRACE(damage ? damage : "deleted");
    Append(Day(1), 1);
    const auto last = nlohmann::json::parse(Lines(test::TempDir::Read(Day(1))).back())["seq"];
    const std::string numbers = dir / "records/sequence";
    if (damage) {
      dir.Write("records/sequence", damage);
    } else {
      std::filesystem::remove(numbers);
    }
    Append(Day(3), 1);
    EXPECT_EQ(nlohmann::json::parse(Lines(test::TempDir::Read(Day(3))).back())["seq"],
              last.get<std::uint64_t>() + 1);
  }
}

// A power cut can leave half a line at a file's end: the next line starts on a line of its
// own (not glued to the half, which would lose both), chained to the half as it stands.
TEST_F(RecordChainTest, AHalfWrittenLineStaysApartFromTheNextLine) {
  Append(Day(1), 1);
  const std::string half = R"({"channel":2,"resu)";
  { std::ofstream(Day(1), std::ios::app) << half; }
  Append(Day(1), 3);
  const auto lines = Lines(test::TempDir::Read(Day(1)));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], half);
  const auto last = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(last["channel"], 3);
  EXPECT_EQ(last["prev"], data::Sha256Hex(half));
  const ChainCheck check = CheckChain(Joined(lines));
  ASSERT_EQ(check.Problems.size(), 1u);
  EXPECT_EQ(check.Problems[0].Line, 2u);
  EXPECT_EQ(check.Problems[0].What, "not a record line");
}

// Two writers on one station (the window and px800-cli) never share a number or break the
// chain of the file they share.
TEST_F(RecordChainTest, TwoWritersNeverShareANumber) {
  constexpr int kEach = 40;
  auto writer = [this](int channel) {
    RecordChain own;
    own.SetFolder(dir / "records");
    own.SetStation("line2-st4");
    for (int i = 0; i < kEach; ++i) {
      nlohmann::json line = {{"channel", channel}};
      std::string error;
      EXPECT_TRUE(own.Append(Day(1), line, error)) << error;
    }
  };
  std::thread a(writer, 1);
  std::thread b(writer, 2);
  a.join();
  b.join();
  const std::string text = test::TempDir::Read(Day(1));
  std::set<std::uint64_t> seqs;
  for (const auto& line : Lines(text))
    seqs.insert(nlohmann::json::parse(line)["seq"].get<std::uint64_t>());
  EXPECT_EQ(seqs.size(), 2u * kEach);
  EXPECT_EQ(*seqs.rbegin(), 2u * kEach);
  EXPECT_TRUE(CheckChain(text).Problems.empty());
}

// What a chain check finds when a file was changed after it was written.
TEST_F(RecordChainTest, ACheckNamesTheLineWhereTheChainBreaks) {
  for (int channel = 1; channel <= 5; ++channel) Append(Day(1), channel);
  const auto lines = Lines(test::TempDir::Read(Day(1)));
  ASSERT_EQ(lines.size(), 5u);
  auto edited = nlohmann::json::parse(lines[2]);
  edited["result"] = "failed";
  const std::string old = R"({"channel":1,"result":"ok"})";  // a line of before the chain
  dir.Write("records/2026-12-04.jsonl", old + "\n" + old + "\n");
  Append(Day(4), 1);
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::size_t line;  // 0: whole
    const char* what;
  } cases[] = {
      {"as written", lines, 0, ""},
      {"older unchained lines first", Lines(test::TempDir::Read(Day(4))), 0, ""},
      {"older lines put before", {old, old, lines[0]}, 3, "not the SHA-256 of line 2"},
      {"the third removed",
       {lines[0], lines[1], lines[3], lines[4]},
       3,
       "not the SHA-256 of line 2"},
      {"the third edited", {lines[0], lines[1], edited.dump(), lines[3], lines[4]}, 4, "line 3"},
      {"the first removed",
       {lines[1], lines[2], lines[3], lines[4]},
       1,
       "lines before it were removed"},
      {"a line added by hand", {lines[0], lines[1], old, lines[2]}, 3, "has no prev"},
      {"two lines swapped", {lines[0], lines[2], lines[1], lines[3]}, 2, "line 1"},
      {"the last removed", {lines[0], lines[1], lines[2], lines[3]}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChainCheck check = CheckChain(Joined(c.lines));
    if (c.line == 0) {
      EXPECT_TRUE(check.Problems.empty()) << check.Problems.front().What;
      continue;
    }
    ASSERT_FALSE(check.Problems.empty());
    EXPECT_EQ(check.Problems[0].Line, c.line);
    EXPECT_NE(check.Problems[0].What.find(c.what), std::string::npos) << check.Problems[0].What;
  }
}

}  // namespace
}  // namespace px800::app

// Serial numbers by rule through px800-cli on emulated units: the chips' dumped flash, a run
// killed mid-round, the blocks a download leases, and what `sn` says of the ledger.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Programs.hpp"

namespace px800::e2e {
namespace {

constexpr std::uint32_t kFlashStart = 0x01000000;  // the demo firmware's chip
constexpr std::uint32_t kSnOffset = 0x1FF0;        // after the demo's data, in its last block
const std::string kJob =
    " --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex --sn-rule ";

std::string Bytes(const std::string& flash, std::size_t offset, std::size_t count) {
  return flash.size() >= offset + count ? flash.substr(offset, count) : std::string();
}

// A run killed while one unit is still verifying: the chips that ended keep their numbers, the
// one left reserved is voided at the next start and never given again, and the next run's
// chips get fresh numbers; every chip's flash holds its number where the rule puts it.
TEST(SerialNumbers, NumbersReachTheChipsAndAKilledRunReusesNone) {
  test::TempDir dir;
  const std::string app = dir / "";
  const std::string rule = dir.Write("board.sn.json", fmt::format(R"({{"name": "board", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "start": 1, "format": "dec", "width": 8}}]}})",
                                                                  kFlashStart + kSnOffset));
  {
    // Unit 4 verifies slowly: the run is killed while it does.
    Simulator sim(app, 4, {"4:delay:0x9B=20000"});
    BackgroundCli run("--app-dir " + app + " auto" + kJob + rule);
    for (int i = 0; i < 400 && RecordLines(app).size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(RecordLines(app).size(), 3u);
    run.Finish(SIGKILL);
  }
  std::set<std::uint64_t> first;
  for (const auto& line : RecordLines(app)) {
    EXPECT_EQ(line["serial"]["state"], "committed") << line;
    first.insert(line["serial_number"].get<std::uint64_t>());
  }
  EXPECT_EQ(first.size(), 3u);

  Simulator sim(app, 4, {}, {"--dump-dir", app});
  const Outcome again = RunCli("--app-dir " + app + " --json auto" + kJob + rule);
  sim.Stop();
  ASSERT_EQ(again.status, 0) << again.errors << again.text;
  const auto lines = RecordLines(app);
  ASSERT_EQ(lines.size(), 7u);
  std::set<std::uint64_t> second;
  for (std::size_t k = 3; k < lines.size(); ++k) {
    const std::uint64_t value = lines[k]["serial_number"];
    EXPECT_TRUE(second.insert(value).second) << value;
    EXPECT_FALSE(first.count(value)) << value;
    EXPECT_GT(value, 4u) << "the killed run's four numbers are never given again";
    const int unit = lines[k]["channel"];
    const std::string flash = test::TempDir::Read(dir / fmt::format("unit{}.flash", unit));
    EXPECT_EQ(Bytes(flash, kSnOffset, 8), fmt::format("{:08}", value)) << unit;
  }
  const Outcome status = RunCli("--app-dir " + app + " --json sn status --sn-rule " + rule);
  ASSERT_EQ(status.status, 0) << status.errors;
  const json& board = status.document["sequences"][0];
  EXPECT_EQ(board["committed"], 7);
  EXPECT_EQ(board["voided"], 1);
  EXPECT_EQ(board["reserved"], 0);
  EXPECT_EQ(board["next_value"], 9);
}

// A download leases each of four units a block of its own: the job headers the units stored
// start at four disjoint numbers and cap the count at the block's size. The next download's
// blocks come after them, and sn preview shows the numbers after those.
TEST(SerialNumbers, ADownloadGivesEachUnitABlockOfItsOwn) {
  test::TempDir dir;
  const std::string app = dir / "";
  const std::string rule = dir.Write("unit.sn.json", fmt::format(R"({{"name": "units", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "start": 5000, "step": 3, "format": "bin-be", "width": 4}}]}})",
                                                                 kFlashStart + kSnOffset));
  const std::string download =
      "--app-dir " + app + " --json download" + kJob + rule + " --sn-block 100";
  std::set<std::uint32_t> starts;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Simulator sim(app, 4, {}, {"--dump-dir", app});
    const Outcome done = RunCli(download);
    sim.Stop();
    ASSERT_EQ(done.status, 0) << done.errors << done.text;
    for (int unit = 1; unit <= 4; ++unit) {
      const std::string job = test::TempDir::Read(dir / fmt::format("unit{}.job", unit));
      ASSERT_GE(job.size(), 90u);
      const auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(job[at + i]);
        return v;
      };
      EXPECT_EQ(get32(72), kFlashStart + kSnOffset);
      EXPECT_EQ(static_cast<std::uint8_t>(job[70]), 3);
      EXPECT_EQ(static_cast<std::uint8_t>(job[84]), 0x0F);
      EXPECT_EQ(get32(86), 100u);
      starts.insert(get32(76));
    }
  }
  // Eight blocks of 100 numbers, step 3: 300 apart, never overlapping.
  std::set<std::uint32_t> expected;
  for (std::uint32_t k = 0; k < 8; ++k) expected.insert(5000 + 300 * k);
  EXPECT_EQ(starts, expected);

  const Outcome status = RunCli("--app-dir " + app + " --json sn status");
  ASSERT_EQ(status.status, 0) << status.errors;
  EXPECT_EQ(status.document["sequences"][0]["open_leases"].size(), 4u);
  EXPECT_EQ(status.document["sequences"][0]["next_fresh"], 800);
  const Outcome preview =
      RunCli("--app-dir " + app + " --json sn preview --channels 2,5 --next 2 --sn-rule " + rule);
  ASSERT_EQ(preview.status, 0) << preview.errors;
  ASSERT_EQ(preview.document["chips"].size(), 4u);
  EXPECT_EQ(preview.document["chips"][1]["channel"], 5);
  EXPECT_EQ(preview.document["chips"][1]["value"], 5000 + 3 * 801);
  EXPECT_EQ(preview.document["chips"][1]["fields"][0]["bytes"],
            fmt::format("{:08X}", 5000 + 3 * 801));
  const Outcome csv = RunCli("--app-dir " + app + " sn export --csv");
  EXPECT_EQ(csv.status, 0) << csv.errors;
  EXPECT_EQ(std::count(csv.text.begin(), csv.text.end(), '\n'), 1 + 8);  // header, 8 leases

  // A rule the units cannot write themselves is refused before any unit gets a frame.
  const std::string hostOnly =
      dir.Write("host.sn.json", fmt::format(R"({{"name": "host", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "format": "dec", "width": 8}}]}})",
                                            kFlashStart + kSnOffset));
  Simulator sim(app, 1, {});
  const Outcome refused = RunCli("--app-dir " + app + " download" + kJob + hostOnly);
  EXPECT_EQ(refused.status, 2) << refused.errors;
  EXPECT_NE(refused.errors.find("此序列号规则不能下载到编程器"), std::string::npos)
      << refused.errors;
}

// A project saved with a rule keeps it beside itself: show lists it, the fingerprint covers
// it, and a project without one drops a rule an earlier save left there.
TEST(SerialNumbers, AProjectCarriesItsRule) {
  test::TempDir dir;
  dir.Write("macs.txt", "00:11:22:33:44:55\n");
  const std::string rule = dir.Write("mac.sn.json", fmt::format(R"({{"name": "macs", "fields": [
        {{"name": "mac", "kind": "list", "address": {}, "file": "macs.txt", "format": "hex", "width": 6}}]}})",
                                                                kFlashStart + kSnOffset));
  const std::string save = "project save " + (dir / "out/job.pvn") +
                           " --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex";
  std::filesystem::create_directories(dir / "out");
  const Outcome plain = RunCli(save);
  ASSERT_EQ(plain.status, 0) << plain.errors;
  const std::string plainPrint =
      RunCli("--json project show " + (dir / "out/job.pvn")).document["fingerprint"];
  const Outcome saved = RunCli(save + " --sn-rule " + rule);
  ASSERT_EQ(saved.status, 0) << saved.errors;
  EXPECT_EQ(test::TempDir::Read(dir / "out/macs.txt"), "00:11:22:33:44:55\n");
  const Outcome show = RunCli("--json project show " + (dir / "out/job.pvn"));
  ASSERT_EQ(show.status, 0) << show.errors;
  EXPECT_EQ(show.document["serial_rule"]["sequence"], "macs");
  EXPECT_NE(show.document["fingerprint"], plainPrint);

  ASSERT_EQ(RunCli(save).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/job.sn.json"));
  EXPECT_EQ(RunCli("--json project show " + (dir / "out/job.pvn")).document["fingerprint"],
            plainPrint);
}

}  // namespace
}  // namespace px800::e2e

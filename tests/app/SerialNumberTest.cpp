// Serial numbers by rule: each channel's chip gets its own bytes, the ledger settles every
// number by how its chip ended, and a download leases each unit a block.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/Host.hpp"
#include "app/SerialLedger.hpp"
#include "app/SerialRuleEditor.hpp"
#include "data/Images.hpp"
#include "support/FakeClock.hpp"
#include "support/HostBench.hpp"
#include "support/HostInternals.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"
#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {
namespace {

namespace p = wire::protocol;
using Bytes = std::vector<std::uint8_t>;

// At the end of the 256-KiB flash, far past the 4 KiB of data: the blocks programmed must
// reach it.
constexpr std::uint32_t kSnOffset = 0x3FFF0;

// The units' bench, keeping the payload of the program frame each channel sent last.
class Tap : public link::Transport {
 public:
  explicit Tap(test::UnitBench& bench) : bench_(bench) {}
  bool SendData(int channel, std::span<const std::uint8_t> bytes) override {
    Bytes payload;
    for (std::size_t i = 1; i < bytes.size() && bytes[i] != wire::kFrameEnd; ++i) {
      const bool escaped = bytes[i] == wire::kFrameEsc && i + 1 < bytes.size();
      if (!escaped) {
        payload.push_back(bytes[i]);
        continue;
      }
      ++i;
      payload.push_back(bytes[i] == wire::kFrameEscEnd ? wire::kFrameEnd : wire::kFrameEsc);
    }
    if (!payload.empty() && payload[0] == p::kCmdProgramFlash) lastProgram[channel] = payload;
    return bench_.SendData(channel, bytes);
  }
  std::map<int, Bytes> lastProgram;

 private:
  test::UnitBench& bench_;
};

class SerialNumberTest : public ::testing::Test {
 protected:
  SerialNumberTest() {
    bench.Attach(host);
    host.FormShow(dir / "");
    host.ChipMenuClick("CMT4531KCQ6");
    auto& flash = host.Images().FlashImage;
    for (std::size_t i = 0; i < 4096; ++i) flash[i] = static_cast<std::uint8_t>(i * 7);
    data::TrimFlashEnd(host.Target(), host.Job(), host.Images());
    host.Target().ImageLoaded = true;
  }

  std::uint32_t At(std::uint32_t offset) { return host.Target().FlashStart + offset; }

  // A counter from 1000 (big-endian, 4 bytes), its complement, and a CRC-16 over both.
  void UseCounterRule(std::string_view extraFields = "") {
    const std::string rule = fmt::format(
        R"({{"name": "board", "fields": [
          {{"name": "sn", "kind": "counter", "address": {}, "start": 1000, "format": "bin-be", "width": 4}},
          {{"name": "nsn", "kind": "complement", "address": {}, "of": "sn"}},
          {{"name": "crc", "kind": "check", "address": {}, "format": "crc16-be", "over": ["sn"]}}{}]}})",
        At(kSnOffset), At(kSnOffset + 4), At(kSnOffset + 8), extraFields);
    ASSERT_TRUE(host.SetSerialRule(dir.Write("board.sn.json", rule)).Ok());
  }

  void Connect(int channels) { test::ConnectUnits(host, bench, channels); }

  // The serial bytes a unit's chip holds: sn, its complement, the check.
  Bytes ChipBytes(int channel) {
    const auto& flash = bench.Unit(channel).TargetChip().Flash;
    return {flash.begin() + kSnOffset, flash.begin() + kSnOffset + 10};
  }
  // What a chip numbered value must hold, written out by hand.
  static Bytes Expected(std::uint32_t value) {
    const Bytes sn{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    // CRC-16/CCITT-FALSE over the four bytes.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : sn) {
      crc ^= static_cast<std::uint16_t>(b << 8);
      for (int i = 0; i < 8; ++i)
        crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    Bytes all = sn;
    for (const std::uint8_t b : sn) all.push_back(static_cast<std::uint8_t>(~b));
    all.push_back(static_cast<std::uint8_t>(crc >> 8));
    all.push_back(static_cast<std::uint8_t>(crc));
    return all;
  }

  SerialLedger::Status Ledger() {
    std::string error;
    const auto status = host.Serials().Ledger(error)->StatusOf("board", error);
    EXPECT_TRUE(status) << error;
    return status.value_or(SerialLedger::Status{});
  }

  std::vector<nlohmann::json> RecordLines() { return test::RecordLines(host); }

  test::TempDir dir;
  test::FakeClock clock;
  test::ScriptedUi ui;
  test::UnitBench bench;
  Tap tap{bench};
  link::SeededRandom random{42};
  Host host{clock, ui, tap, random};
};

// Three chips of one round: one passes (its number is committed), one fails before its
// number's block was sent (returned, and the next round gives it again), one fails in the
// verify after every block went out (voided, never given again).
TEST_F(SerialNumberTest, EachChipGetsItsOwnNumberSettledByHowItEnded) {
  host.Record().SetEnabled(true);
  UseCounterRule();
  Connect(3);
  bench.Unit(2).InjectedFaults().Statuses.push_back({p::kCmdProgramFlash, 0, 0xE2});
  bench.Unit(3).InjectedFaults().Statuses.push_back({p::kCmdReadFlash, 0, 0xE2});
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();

  EXPECT_TRUE(host.LastOutcome(1).Ok());
  EXPECT_FALSE(host.LastOutcome(2).Ok());
  EXPECT_FALSE(host.LastOutcome(3).Ok());
  EXPECT_EQ(ChipBytes(1), Expected(1000));
  EXPECT_EQ(ChipBytes(3), Expected(1002));  // programmed, then failed
  // The rest of each chip is the job's image.
  const auto& chip = bench.Unit(1).TargetChip().Flash;
  EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 4096, host.Images().FlashImage.begin()));
  const SerialLedger::Status after = Ledger();
  EXPECT_EQ(after.Committed, 1u);
  EXPECT_EQ(after.Returned, 1u);
  EXPECT_EQ(after.Voided, 1u);

  auto lines = RecordLines();
  ASSERT_EQ(lines.size(), 3u);
  std::sort(lines.begin(), lines.end(),
            [](const auto& a, const auto& b) { return a["channel"] < b["channel"]; });
  EXPECT_EQ(lines[0]["serial_number"], 1000);
  EXPECT_EQ(lines[0]["serial"]["state"], "committed");
  EXPECT_EQ(lines[0]["serial"]["bytes"],
            fmt::format("sn@0x{:08X}=000003E8 nsn@0x{:08X}=FFFFFC17 crc@0x{:08X}={:02X}{:02X}",
                        At(kSnOffset), At(kSnOffset + 4), At(kSnOffset + 8), Expected(1000)[8],
                        Expected(1000)[9]));
  // A chip that did not keep its number is not said to have one.
  EXPECT_FALSE(lines[1].contains("serial_number")) << lines[1];
  EXPECT_EQ(lines[1]["serial"]["state"], "returned");
  EXPECT_EQ(lines[2]["serial"]["state"], "voided");

  // The faults gone, the next round: the returned number first, then fresh ones.
  for (int n = 2; n <= 3; ++n) bench.Unit(n).InjectedFaults().Statuses.clear();
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  EXPECT_EQ(ChipBytes(1), Expected(1001));
  EXPECT_EQ(ChipBytes(2), Expected(1003));
  EXPECT_EQ(ChipBytes(3), Expected(1004));
  EXPECT_EQ(Ledger().Committed, 4u);
  EXPECT_EQ(Ledger().Voided, 1u);
  EXPECT_EQ(host.Serials().LastNumber(3), "1004");
}

// The check values each channel's frames carry are those of its own chip, and a chip whose
// bytes differ from the rule's fails its verify.
TEST_F(SerialNumberTest, AChannelsCheckValuesAreThoseOfItsOwnChip) {
  UseCounterRule();
  Connect(2);
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const auto& chip = bench.Unit(n).TargetChip().Flash;
    const std::uint32_t last = host.Target().FlashEnd - host.Target().FlashStart;
    EXPECT_GE(last, kSnOffset + 9);
    // What the channel's last program frame carried in its control block (offsets 48, 50).
    const Bytes& frame = tap.lastProgram[n];
    ASSERT_GT(frame.size(), 72u);
    const auto get16 = [&](std::size_t at) { return frame[8 + at] | frame[8 + at + 1] << 8; };
    EXPECT_EQ(get16(48), data::DataCrc16(chip, 0, last));
    EXPECT_EQ(get16(50), data::DataSum32(chip, 0, last) & 0xFFFF);
  }
  EXPECT_NE(ChipBytes(1), ChipBytes(2));
}

// A chip that comes back (the same unique ID) gets the number it already holds and uses up
// none; the record says so.
TEST_F(SerialNumberTest, AChipThatComesBackGetsItsNumberAgain) {
  host.Record().SetEnabled(true);
  UseCounterRule(
      fmt::format(R"(, {{"name": "id", "kind": "uid", "address": {}, "format": "crc32-le"}})",
                  At(kSnOffset - 16)));
  Connect(1);
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  ASSERT_TRUE(host.LastOutcome(1).Ok()) << host.LastOutcome(1).Text;
  const Bytes first = ChipBytes(1);
  EXPECT_EQ(first, Expected(1000));
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  ASSERT_TRUE(host.LastOutcome(1).Ok());
  EXPECT_EQ(ChipBytes(1), first);
  EXPECT_EQ(Ledger().Committed, 1u);
  EXPECT_EQ(Ledger().NextFresh, 1u);
  // The ID was read before the blank check, each time.
  const auto commands = bench.Unit(1).Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(),
                       std::pair<std::uint8_t, std::uint16_t>{p::kCmdService, p::kSubReadChipId}),
            2);
  const auto lines = RecordLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["serial"]["state"], "again");
  EXPECT_EQ(lines[1]["serial_number"], 1000);
  EXPECT_EQ(lines[1]["chip_uid"], lines[0]["chip_uid"]);
  EXPECT_EQ(lines[0]["chip_uid"].get<std::string>().size(), 24u);
}

// A list that cannot number every channel of a round refuses it before any unit gets a frame,
// and says how many are left.
TEST_F(SerialNumberTest, ARoundTheListCannotCoverDoesNotStart) {
  dir.Write("macs.txt", "00:11:22:33:44:01\n00:11:22:33:44:02\n");
  const std::string rule = fmt::format(
      R"({{"name": "macs", "fields": [
        {{"name": "mac", "kind": "list", "address": {}, "file": "macs.txt", "format": "hex", "width": 6}}]}})",
      At(kSnOffset));
  ASSERT_TRUE(host.SetSerialRule(dir.Write("macs.sn.json", rule)).Ok());
  Connect(3);
  const ActionResult refused = host.AutoSpdBtnClick();
  EXPECT_FALSE(refused.Ok());
  EXPECT_NE(refused.Text().find("序列号只剩 2 个，本轮需要 3 个"), std::string::npos)
      << refused.Text();
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(bench.Unit(n).Commands().size(), 1u) << n;  // identify

  // Two units take the two lines.
  host.DeviceCount = [] { return 2; };
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  const auto& flash = bench.Unit(2).TargetChip().Flash;
  EXPECT_EQ(Bytes(flash.begin() + kSnOffset, flash.begin() + kSnOffset + 6),
            (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x02}));
}

// A station on a line's central store numbers from the blocks it takes there, a new one when
// a round needs more than it holds; with the store out of reach it goes on with what it holds
// and refuses, before any frame, only the round its blocks cannot cover.
TEST_F(SerialNumberTest, CentralBlocksAreTakenWhenNeededAndAStoreOutOfReachStopsOnlyThen) {
  UseCounterRule();
  bool reachable = true;
  std::vector<std::uint64_t> floors;
  std::uint64_t next = 0;
  host.Serials().StationBlockSize = 3;
  host.Serials().CentralBlocks =
      [&](const std::string& sequence, std::uint64_t size, std::uint64_t floor,
          std::string& error) -> std::optional<SerialAssigner::CentralBlock> {
    EXPECT_EQ(sequence, "board");
    if (!reachable) {
      error = "the server is not answering";
      return std::nullopt;
    }
    floors.push_back(floor);
    const SerialAssigner::CentralBlock block{std::max(next, floor), size, "test"};
    next = block.Start + size + 7;  // other stations take the seven after it
    return block;
  };
  Connect(2);
  const auto round = [&] {
    const ActionResult started = host.AutoSpdBtnClick();
    if (started.Ok()) bench.Run();
    return started;
  };
  ASSERT_TRUE(round().Ok());
  EXPECT_EQ(ChipBytes(1), Expected(1000));
  EXPECT_EQ(ChipBytes(2), Expected(1001));
  ASSERT_TRUE(round().Ok());  // one left in [0, 3), a new block [10, 13)
  EXPECT_EQ(ChipBytes(1), Expected(1002));
  EXPECT_EQ(ChipBytes(2), Expected(1010));
  EXPECT_EQ(floors, (std::vector<std::uint64_t>{0, 2}));
  reachable = false;
  ASSERT_TRUE(round().Ok());  // the two left of the block held
  EXPECT_EQ(ChipBytes(2), Expected(1012));
  const std::size_t commands = bench.Unit(1).Commands().size();
  const ActionResult refused = round();
  EXPECT_FALSE(refused.Ok());
  EXPECT_NE(refused.Text().find("序列 board 本站只剩 0 个序列号，无法从中央数据库取得新号段：the "
                                "server is not answering"),
            std::string::npos)
      << refused.Text();
  EXPECT_EQ(bench.Unit(1).Commands().size(), commands);
  reachable = true;
  ASSERT_TRUE(round().Ok());
  EXPECT_EQ(ChipBytes(1), Expected(1020));
  const SerialLedger::Status status = Ledger();
  EXPECT_EQ(status.Committed, 8u);
  EXPECT_EQ(status.Elsewhere, 7u + 7u);
}

// A download leases each unit a block of the rule's counter: its header carries the block's
// first number and a count limit of its size. A rule the units cannot write is refused.
TEST_F(SerialNumberTest, ADownloadLeasesEachUnitABlock) {
  const std::string unitRule = fmt::format(
      R"({{"name": "board", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "start": 1000, "step": 2, "format": "bin-be", "width": 4}}]}})",
      At(kSnOffset));
  ASSERT_TRUE(host.SetSerialRule(dir.Write("unit.sn.json", unitRule)).Ok());
  host.Serials().BlockSize = 50;
  Connect(2);
  ASSERT_TRUE(host.SpdBtnDownLoadClick().Ok());
  bench.Run();
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const Bytes& header = bench.Unit(n).Job().Header;
    ASSERT_GE(header.size(), 90u);
    const auto get32 = [&](std::size_t at) {
      return header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
             static_cast<std::uint32_t>(header[at + 3]) << 24;
    };
    EXPECT_EQ(header[68], 0x0F);
    EXPECT_EQ(get32(72), At(kSnOffset));
    EXPECT_EQ(header[70], 2);
    EXPECT_EQ(get32(76), 1000u + 100u * static_cast<std::uint32_t>(n - 1));
    EXPECT_EQ(header[84], 0x0F);
    EXPECT_EQ(get32(86), 50u);
  }
  EXPECT_EQ(Ledger().OpenLeases.size(), 2u);
  EXPECT_EQ(Ledger().NextFresh, 100u);

  // At work by themselves, the units' good chips count against their leases, and each one's
  // record line says which number of the block it got.
  for (const int result : {0x06, 0x15, 0x06}) bench.Produce(2, static_cast<std::uint8_t>(result));
  bench.Run();
  const auto leases = Ledger().OpenLeases;
  ASSERT_EQ(leases.size(), 2u);
  EXPECT_EQ(leases[0].Used, 0u);
  EXPECT_EQ(leases[1].Used, 2u);
  std::vector<nlohmann::json> lines;
  for (const auto& line : RecordLines()) {
    if (line["command"] == "download") {
      EXPECT_EQ(line["serial_block"]["count"], 50);  // and the lease it is
      EXPECT_EQ(line["serial_block"]["lease"], line["channel"]);
    } else {
      lines.push_back(line);
    }
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["serial"]["index"], 50);
  EXPECT_FALSE(lines[1].contains("serial")) << lines[1];
  EXPECT_EQ(lines[2]["serial"]["index"], 51);

  UseCounterRule();  // a complement and a check: only the host can write those
  const ActionResult refused = host.SpdBtnDownLoadClick();
  EXPECT_FALSE(refused.Ok());
  EXPECT_NE(refused.Text().find("此序列号规则不能下载到编程器"), std::string::npos)
      << refused.Text();
}

// A thousand chips on ten units, a quarter of them failing at random before or after their
// number's block went out: every number a passing chip holds was committed once, no two
// chips that passed hold the same one, and every number given is committed, returned or
// voided, none left reserved.
TEST_F(SerialNumberTest, AThousandChipsWithFaultsNeverShareANumber) {
  host.Record().SetEnabled(true);
  constexpr std::uint32_t kNear = 0x1FF0;  // in the second 4-KiB block, after the data
  ASSERT_TRUE(
      host.SetSerialRule(dir.Write("board.sn.json", fmt::format(R"({{"name": "board", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "start": 1, "format": "dec", "width": 8}}]}})",
                                                                At(kNear))))
          .Ok());
  Connect(10);
  std::mt19937 faultDice(2026);
  std::map<std::uint64_t, int> passed;  // a passing chip's number: how many chips hold it
  std::set<std::uint64_t> inFailedChips;
  int chips = 0;
  for (int round = 0; round < 100; ++round) {
    for (int n = 1; n <= 10; ++n) {
      auto& faults = bench.Unit(n).InjectedFaults().Statuses;
      faults.clear();
      switch (faultDice() % 8) {
        case 0:  // the first block: the number's block never goes out
          faults.push_back({p::kCmdProgramFlash, 0, 0xE2});
          break;
        case 1:  // the number's block
          faults.push_back({p::kCmdProgramFlash, 4, 0xE2});
          break;
        case 2:  // the read-back, after every block went out
          faults.push_back({p::kCmdReadFlash, 4, 0xE2});
          break;
        default:
          break;
      }
    }
    ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
    bench.Run();
    for (int n = 1; n <= 10; ++n) {
      auto& flash = bench.Unit(n).TargetChip().Flash;
      const std::string text(flash.begin() + kNear, flash.begin() + kNear + 8);
      if (text != std::string(8, '\xFF')) {
        const std::uint64_t value = std::stoull(text);
        if (host.LastOutcome(n).Ok()) {
          ++passed[value];
        } else {
          inFailedChips.insert(value);
        }
      }
      std::fill(flash.begin(), flash.end(), 0xFF);  // the next chip goes into the socket
      ++chips;
    }
  }
  ASSERT_EQ(chips, 1000);
  std::set<std::uint64_t> committed;
  std::set<std::uint64_t> voided;
  for (const auto& line : RecordLines()) {
    const std::string state = line["serial"]["state"];
    const std::uint64_t value = line["serial"]["index"].get<std::uint64_t>() + 1;
    if (state == "committed") {
      EXPECT_TRUE(committed.insert(value).second) << value;
    }
    if (state == "voided") voided.insert(value);
  }
  for (const auto& [value, count] : passed) {
    EXPECT_EQ(count, 1) << value;
    EXPECT_TRUE(committed.count(value)) << value;
  }
  EXPECT_EQ(passed.size(), committed.size());
  for (const std::uint64_t value : inFailedChips) EXPECT_TRUE(voided.count(value)) << value;
  const SerialLedger::Status status = Ledger();
  EXPECT_EQ(status.Reserved, 0u);
  EXPECT_EQ(status.Committed, committed.size());
  EXPECT_EQ(status.Committed + status.Returned + status.Voided, status.NextFresh);
  EXPECT_GT(status.Voided, 0u);
  EXPECT_LT(status.NextFresh, 1000u);  // numbers of chips that failed early came back
}

// A run that ended between reserving and settling (a crash): its numbers are voided when the
// ledger is next opened, and the line says how many.
TEST_F(SerialNumberTest, NumbersOfARunThatDiedAreVoidedAtTheNextStart) {
  {
    test::FakeClock otherClock;
    test::ScriptedUi otherUi;
    test::UnitBench otherBench;
    auto other = std::make_unique<Host>(otherClock, otherUi, otherBench, random);
    otherBench.Attach(*other);
    other->FormShow(dir / "");
    other->ChipMenuClick("CMT4531KCQ6");
    other->Target().ImageLoaded = true;
    data::TrimFlashEnd(other->Target(), other->Job(), other->Images());
    ASSERT_TRUE(
        other
            ->SetSerialRule(dir.Write(
                "board.sn.json",
                fmt::format(
                    R"({{"name": "board", "fields": [{{"name": "sn", "kind": "counter", "address": {},
             "format": "bin-le", "width": 4}}]}})",
                    At(kSnOffset))))
            .Ok());
    other->DeviceCount = [] { return 2; };
    for (int n = 1; n <= 2; ++n) app::HostInternals::Transmitter(*other).SendIdentify(n);
    otherBench.Run();
    ASSERT_TRUE(other->AutoSpdBtnClick().Ok());
    // Gone before any unit answered.
  }
  UseCounterRule();
  const SerialLedger::Status status = Ledger();
  EXPECT_EQ(status.Voided, 2u);
  EXPECT_EQ(status.Reserved, 0u);
  const auto& lines = host.View().memo.Lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.find("2 个已预留的序列号已作废") != std::string::npos;
                         }),
            lines.end());
}

// The rule's group on the serial-number page: the rule loaded through its file dialog, its
// fields, the next fresh number's bytes and the ledger's counts after a round, the gauges'
// numbers; a file that is not a rule leaves it as it was; Clear empties it.
TEST_F(SerialNumberTest, TheRuleGroupFollowsTheRuleAndTheLedger) {
  SerialRulePage& page = host.RulePage();
  EXPECT_EQ(page.RuleFileName.Text(), "未加载规则");
  EXPECT_FALSE(page.ButtonClearRule.Enabled());
  UseCounterRule();
  ui.fileToOpen = dir / "board.sn.json";
  page.ClearRuleClick();
  page.LoadRuleClick();
  EXPECT_EQ(ui.shown.back(), "open: 打开序列号规则");
  EXPECT_EQ(page.RuleFileName.Text(), "board.sn.json");
  EXPECT_EQ(page.RuleSequence.Text(), "board");
  const std::string sn = fmt::format("0x{:08X}", At(kSnOffset));
  const std::string nsn = fmt::format("0x{:08X}", At(kSnOffset + 4));
  const std::string crc = fmt::format("0x{:08X}", At(kSnOffset + 8));
  EXPECT_EQ(page.RuleFields.Rows(),
            (std::vector<view::TextTable::Row>{{"sn", "counter", "bin-be", sn, "4"},
                                               {"nsn", "complement", "", nsn, "4"},
                                               {"crc", "check", "crc16-be", crc, "2"}}));
  // The bytes of chip number n, as the group writes them.
  const auto bytesOf = [&](std::uint32_t value) {
    const Bytes b = Expected(value);
    return fmt::format("sn @{}: {:02X}\nnsn @{}: {:02X}\ncrc @{}: {:02X}", sn,
                       fmt::join(b.begin(), b.begin() + 4, " "), nsn,
                       fmt::join(b.begin() + 4, b.begin() + 8, " "), crc,
                       fmt::join(b.begin() + 8, b.end(), " "));
  };
  EXPECT_EQ(page.RuleNextIndex.Text(), "0");
  EXPECT_EQ(page.RuleNextBytes.Text(), bytesOf(1000));
  EXPECT_EQ(page.RuleCounts.Text(), "0 / 0 / 0");
  EXPECT_EQ(page.RuleListLeft.Text(), "—");
  EXPECT_TRUE(page.ButtonClearRule.Enabled());

  // A round of three: committed, returned, voided.
  Connect(3);
  bench.Unit(2).InjectedFaults().Statuses.push_back({p::kCmdProgramFlash, 0, 0xE2});
  bench.Unit(3).InjectedFaults().Statuses.push_back({p::kCmdReadFlash, 0, 0xE2});
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  EXPECT_EQ(page.RuleCounts.Text(), "1 / 1 / 1");
  EXPECT_EQ(page.RuleNextIndex.Text(), "3");
  EXPECT_EQ(page.RuleNextBytes.Text(), bytesOf(1003));
  EXPECT_EQ(host.View().gauges.At(1).SerialNumber, "1000");
  EXPECT_EQ(host.View().gauges.At(2).SerialNumber, "");
  EXPECT_EQ(host.View().gauges.At(3).SerialNumber, "");

  ui.fileToOpen = dir.Write("broken.json", R"({"name": "x", "fields": []})");
  page.LoadRuleClick();
  EXPECT_NE(ui.shown.back().find("error: 序列号规则无法使用："), std::string::npos)
      << ui.shown.back();
  EXPECT_EQ(page.RuleFileName.Text(), "board.sn.json");
  EXPECT_EQ(page.RuleFields.Rows().size(), 3u);

  page.ClearRuleClick();
  EXPECT_EQ(host.Serials().Rule(), nullptr);
  EXPECT_EQ(page.RuleFileName.Text(), "未加载规则");
  EXPECT_TRUE(page.RuleFields.Rows().empty());
  EXPECT_EQ(page.RuleCounts.Text(), "—");
  EXPECT_FALSE(page.ButtonClearRule.Enabled());
}

// A list's lines left (a returned number's line is given again), a rule that reads the chip's
// ID, the units' leases of a download of the block size set on the page, and a failed chip's
// number given back when the page says so.
TEST_F(SerialNumberTest, TheRuleGroupShowsListsLeasesAndItsSettings) {
  SerialRulePage& page = host.RulePage();
  dir.Write("macs.txt", "001122334401\n001122334402\n001122334403\n001122334404\n");
  ui.fileToOpen = dir.Write("macs.sn.json", fmt::format(R"({{"name": "macs", "fields": [
        {{"name": "mac", "kind": "list", "address": {}, "file": "macs.txt", "format": "hex", "width": 6}}]}})",
                                                        At(kSnOffset)));
  page.LoadRuleClick();
  EXPECT_EQ(page.RuleListLeft.Text(), "mac 剩 4 行");
  Connect(2);
  bench.Unit(2).InjectedFaults().Statuses.push_back({p::kCmdReadFlash, 0, 0xE2});
  page.ChkBoxReuseSN.SetChecked(true);
  EXPECT_TRUE(host.Serials().ReuseWhenInDoubt);
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  EXPECT_EQ(page.RuleCounts.Text(), "1 / 1 / 0");  // failed in its verify, yet returned
  EXPECT_EQ(page.RuleListLeft.Text(), "mac 剩 3 行");
  EXPECT_EQ(page.RuleNextBytes.Text(),
            fmt::format("mac @0x{:08X}: 00 11 22 33 44 03", At(kSnOffset)));

  ui.fileToOpen = dir.Write("uid.sn.json", fmt::format(R"({{"name": "ids", "fields": [
        {{"name": "id", "kind": "uid", "address": {}, "format": "raw", "width": 12}}]}})",
                                                       At(kSnOffset)));
  page.LoadRuleClick();
  EXPECT_EQ(page.RuleNextBytes.Text(), "取决于芯片的 UID");

  ui.fileToOpen = dir.Write("unit.sn.json", fmt::format(R"({{"name": "board", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "start": 1000, "format": "bin-be", "width": 4}}]}})",
                                                        At(kSnOffset)));
  page.LoadRuleClick();
  page.SpinEditBlock.SetValue(2'000'000);  // past the most a unit may take
  EXPECT_EQ(host.Serials().BlockSize, 1'000'000u);
  page.SpinEditBlock.SetValue(50);
  EXPECT_EQ(host.Serials().BlockSize, 50u);
  ASSERT_TRUE(host.SpdBtnDownLoadClick().Ok());
  bench.Run();
  const auto& leases = page.RuleLeases.Rows();
  ASSERT_EQ(leases.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(leases[i][0], fmt::format("{}", 50 * i));
    EXPECT_EQ(leases[i][1], "50");
    EXPECT_TRUE(leases[i][2].ends_with(fmt::format("#{}", i + 1))) << leases[i][2];
  }
  EXPECT_EQ(page.RuleNextIndex.Text(), "100");
}

// Edit opens the editor on the loaded rule; what it saves is the Host's rule from then on.
TEST_F(SerialNumberTest, TheEditorSavesIntoTheHost) {
  UseCounterRule();
  std::string preview;
  ui.editSerialRule = [&](SerialRuleEditor& editor) {
    EXPECT_EQ(editor.File(), dir / "board.sn.json");
    preview = editor.PreviewText.Text();
    editor.EditStart.SetText("5000");
    EXPECT_TRUE(editor.SaveClick());
  };
  host.RulePage().EditRuleClick();
  EXPECT_EQ(ui.shown.back(), "serial-rule editor");
  EXPECT_NE(preview.find("00 00 03 E8"), std::string::npos) << preview;
  ASSERT_NE(host.Serials().Rule(), nullptr);
  EXPECT_EQ(host.Serials().Rule()->Fields[0].Start, 5000u);
  EXPECT_NE(host.RulePage().RuleNextBytes.Text().find("00 00 13 88"), std::string::npos);
}

}  // namespace
}  // namespace px800::app

// What a production station adds to the Host: the job's fingerprint, commands on chosen
// channels, Retry Failed, the results and counters, and what the record carries of them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Host.hpp"
#include "app/ProjectFingerprint.hpp"
#include "data/JobFingerprint.hpp"
#include "support/FakeClock.hpp"
#include "support/HostInternals.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"
#include "view/Language.hpp"

namespace px800::app {
namespace {

class ProductionStationTest : public ::testing::Test {
 protected:
  ProductionStationTest() { bench.Attach(host); }

  // A CMT4531 job of 8 KiB and three units that answered.
  void LoadJob() {
    host.ChipMenuClick("CMT4531KCQ6");
    host.FileOpenBtnClick(dir.Write("app.hex", ":0400000041427F807A\n:02200000AA55DF\n"));
    ASSERT_TRUE(host.Target().ImageLoaded);
  }
  void Connect(int channels) {
    host.DeviceCount = [channels] { return channels; };
    for (int n = 1; n <= channels; ++n) app::HostInternals::Transmitter(host).SendIdentify(n);
    bench.Run();
  }
  std::size_t FramesTo(int channel) { return bench.Unit(channel).Commands().size(); }
  std::vector<nlohmann::json> Record() {
    std::vector<nlohmann::json> lines;
    std::istringstream file(test::TempDir::Read(dir / "records/2026-12-12.jsonl"));
    for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  test::FakeClock clock;
  test::ScriptedUi ui;
  test::UnitBench bench;
  link::SeededRandom random{42};
  Host host{clock, ui, bench, random};
  test::TempDir dir;
};

// The same job gives the same fingerprint through saves and loads; anything the chip would
// receive differently changes it; the next serial number and the job's name do not.
TEST_F(ProductionStationTest, FingerprintFollowsWhatTheChipReceives) {
  LoadJob();
  const std::uint32_t first = host.Fingerprint().Value();
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "a.pvn"));
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "b.pvn"));
  std::string why;
  EXPECT_EQ(ProjectFingerprint(dir / "a.pvn", why), first) << why;
  EXPECT_EQ(ProjectFingerprint(dir / "b.pvn", why), first) << why;
  ASSERT_TRUE(host.LoadProject(dir / "a.pvn"));
  EXPECT_EQ(host.Fingerprint().Value(), first);

  view::MainControls& c = host.View().controls;
  struct Case {
    const char* what;
    std::function<void()> change;
    bool changes;
    std::function<void()> before = [] {};
  };
  const auto numbering = [&] {
    c.CheckBoxSN.SetChecked(true);
    host.CheckBoxSNClick();
  };
  const Case cases[] = {
      {"a byte of the image", [&] { host.Images().FlashImage[0x10] ^= 1; }, true},
      {"the voltage", [&] { c.RadioGpVolt.SetItemIndex(1 - c.RadioGpVolt.ItemIndex()); }, true},
      {"a delay", [&] { c.SpinEditVddTim.SetValue(300); }, true},
      {"blank error", [&] { c.ChkBoxBlkEr.SetChecked(true); }, true},
      {"the option bytes of a chip that has none",
       [&] { host.Images().OptionByteImage[2] ^= 0xFF; }, false},
      {"the option bytes of a chip that has them",
       [&] { host.Images().OptionByteImage[2] ^= 0xFF; }, true,
       [&] { host.Target().OptionByteCount = 16; }},
      {"serial numbers on", numbering, true},
      {"the serial-number step", [&] { c.GainEdit.SetText("2"); }, true, numbering},
      {"the next serial number", [&] { c.SNEdit1.SetText("0x1234"); }, false, numbering},
      {"the job's name", [&] { host.Target().ProductName = "other"; }, false},
      {"a byte past the range sent", [&] { host.Images().FlashImage[0x100000] = 0; }, false},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(host.LoadProject(dir / "a.pvn"));
    k.before();
    const std::uint32_t before = host.Fingerprint().Value();
    k.change();
    EXPECT_EQ(host.Fingerprint().Value() != before, k.changes) << k.what;
  }
}

// The shown fingerprint follows the job once the timer looks, and a new job starts the
// counters again.
TEST_F(ProductionStationTest, ShownFingerprintAndCountersFollowTheJob) {
  const auto& shown = host.View().controls.JobFingerprint;
  host.Timer1Timer();
  EXPECT_EQ(shown.Text(), "--------");
  LoadJob();
  host.Timer1Timer();
  EXPECT_EQ(shown.Text(), data::FingerprintText(host.Fingerprint().Value()));
  host.View().tally.Count(1, true);
  host.View().controls.ChkBoxEras.SetChecked(true);
  host.Timer1Timer();
  EXPECT_EQ(shown.Text(), data::FingerprintText(host.Fingerprint().Value()));
  EXPECT_EQ(host.View().tally.Total().Ok, 0u);
}

// A verdict is about the chips, units and job it judged: a new search, another chip, another
// job and the off-line start take "OK" off the gauges. The yield shows "—" until a chip counts.
TEST_F(ProductionStationTest, VerdictsGoWithWhatTheyJudged) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a new search", [this] { host.BitBtnFindDevClick(); }},
      {"another chip",
       [this] {
         host.ChipMenuClick("CMT4531EQRx");
         host.Timer1Timer();
       }},
      {"another job",
       [this] {
         host.View().controls.SpinEditVddTim.SetValue(300);
         host.Timer1Timer();
       }},
      {"the off-line start", [this] { host.StartOfflineProgrm1Click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadJob();
    Connect(2);
    host.Timer1Timer();
    host.View().tally.Reset();  // the same job as the case before: its counters start here
    EXPECT_EQ(host.View().tally.Summary(), "OK 0  NG 0  良率 —");
    host.AutoSpdBtnClick();
    bench.Run();
    ASSERT_EQ(host.View().gauges.At(1).Result, "OK");
    EXPECT_EQ(host.View().tally.Summary(), "OK 2  NG 0  良率 100.0%");
    c.change();
    EXPECT_EQ(host.View().gauges.At(1).Result, "");
    EXPECT_EQ(host.View().gauges.At(2).Result, "");
  }
}

// Auto on channels 1 and 3 of three: unit 2 gets no frame at all.
TEST_F(ProductionStationTest, ChosenChannelsLeaveTheOthersUntouched) {
  LoadJob();
  Connect(3);
  const std::size_t before = FramesTo(2);
  host.ChooseChannels({1, 3});
  host.AutoSpdBtnClick();
  bench.Run();
  EXPECT_EQ(FramesTo(2), before);
  EXPECT_GT(FramesTo(1), before);
  for (int n : {1, 3}) EXPECT_EQ(host.View().gauges.At(n).Result, "OK") << n;
  EXPECT_EQ(host.View().gauges.At(2).Result, "");
}

// Channel 2 fails Auto at programming: its gauge says so, the counters count it; Retry Failed
// runs Auto again on channel 2 alone, and its record line says it was a retry.
TEST_F(ProductionStationTest, RetryFailedRerunsOnlyTheFailedChannel) {
  host.FormShow(dir / "");
  host.SetOperator("W-17");
  host.ScanClick("LOT-2026-12");
  LoadJob();
  bench.Unit(2).InjectedFaults().Statuses.push_back({0x95, std::nullopt, 0xE2});
  Connect(3);
  host.AutoSpdBtnClick();
  bench.Run();
  EXPECT_EQ(host.View().gauges.At(2).Result, "NG 编程");
  EXPECT_EQ(host.View().gauges.At(1).Result, "OK");
  EXPECT_EQ(host.View().tally.Total().Ok, 2u);
  EXPECT_EQ(host.View().tally.Total().Ng, 1u);

  bench.Unit(2).InjectedFaults().Statuses.clear();
  const std::size_t one = FramesTo(1);
  const std::size_t three = FramesTo(3);
  host.RetryFailedClick();
  // The command by its button's caption, in either language.
  const std::string retrying = [this] {
    for (const std::string& line : host.View().memo.Lines()) {
      if (line.find("重试") != std::string::npos) return line.substr(line.find("重试"));
    }
    return std::string();
  }();
  EXPECT_EQ(retrying, "重试 自动：通道 2");
  EXPECT_EQ(view::English(retrying), "Retrying Auto: channels 2");
  bench.Run();
  EXPECT_EQ(FramesTo(1), one);
  EXPECT_EQ(FramesTo(3), three);
  EXPECT_EQ(host.View().gauges.At(2).Result, "OK");
  EXPECT_EQ(host.View().tally.At(2).Ok, 1u);
  EXPECT_EQ(host.View().tally.At(2).Ng, 1u);

  // Nothing failed now: nothing runs, and the pane says so.
  host.RetryFailedClick();
  EXPECT_FALSE(host.Channels().At(2).ChannelBusy);

  const std::vector<nlohmann::json> lines = Record();
  ASSERT_EQ(lines.size(), 4u);
  const std::string fingerprint = data::FingerprintText(host.Fingerprint().Value());
  for (const auto& line : lines) {
    EXPECT_EQ(line["fingerprint"], fingerprint);
    EXPECT_EQ(line["operator"], "W-17");
    EXPECT_EQ(line["lot"], "LOT-2026-12");
  }
  EXPECT_FALSE(lines[2].contains("retry"));
  EXPECT_EQ(lines[3]["channel"], 2);
  EXPECT_EQ(lines[3]["retry"], true);
  EXPECT_EQ(lines[3]["result"], "ok");
}

// A scanned project's name loads it; with a fingerprint that is not its job's, the job
// loaded before stays; OP: sets the operator of the record.
TEST_F(ProductionStationTest, ScannedProjectsAndOperator) {
  LoadJob();
  std::filesystem::create_directories(dir / "projects");
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "projects/job.pvn"));
  const std::string fingerprint = data::FingerprintText(host.Fingerprint().Value());
  host.FormShow(dir / "");  // a new start: no chip, no data
  ASSERT_FALSE(host.Target().ImageLoaded);
  ui.shown.clear();

  host.ScanClick("job@00000000");
  EXPECT_FALSE(host.Target().ImageLoaded);
  EXPECT_NE(host.View().memo.Lines().back().find(fingerprint), std::string::npos)
      << host.View().memo.Lines().back();
  host.ScanClick("job@" + fingerprint);
  EXPECT_TRUE(host.Target().ImageLoaded);
  EXPECT_EQ(data::FingerprintText(host.Fingerprint().Value()), fingerprint);
  EXPECT_TRUE(ui.shown.empty());  // no box to click away
  host.ScanClick("OP:W-17");
  EXPECT_EQ(host.Scans().Operator(), "W-17");
}

}  // namespace
}  // namespace px800::app

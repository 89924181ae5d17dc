// The host against emulated units: whole operations, reply by reply, on up to ten channels.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Host.hpp"
#include "app/RecordChain.hpp"
#include "app/Station.hpp"
#include "data/Images.hpp"
#include "support/FakeClock.hpp"
#include "support/HostInternals.hpp"
#include "support/PaneLines.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"
#include "view/Language.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {
namespace {

using Commands = std::vector<std::pair<std::uint8_t, std::uint16_t>>;
using Lines = std::vector<std::string>;
namespace p = wire::protocol;

enum class Op { Auto, BlankCheck, Erase, Program, Verify, Download, ReadFlash };

class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest() { bench.Attach(host); }

  // The chip of the menu with kb KiB of data loaded (every byte a function of its index).
  void LoadImage(std::size_t kb) {
    host.ChipMenuClick("CMT4531KCQ6");
    auto& flash = host.Images().FlashImage;
    for (std::size_t i = 0; i < kb * 1024; ++i)
      flash[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    data::TrimFlashEnd(host.Target(), host.Job(), host.Images());
    host.Target().ImageLoaded = true;
  }

  void Connect(int channels) {
    for (int n = 1; n <= channels; ++n) app::HostInternals::Transmitter(host).SendIdentify(n);
    bench.Run();
    for (int n = 1; n <= channels; ++n) ASSERT_TRUE(host.Channels().At(n).LinkConnected) << n;
  }

  // What the command dispatch does for every linked channel that is idle, 1 to channels.
  void Start(Op op, int channels) { StartOn(op, 1, channels); }
  void StartOn(Op op, int first, int last) {
    for (int n = first; n <= last; ++n) {
      link::Channel& ch = app::HostInternals::Channels(host).At(n);
      if (!ch.LinkConnected || ch.ChannelBusy) continue;
      ch.OpArea = 0;
      ch.RxLen = 0;
      ch.AutoChain = op == Op::Auto;
      link::Operations& ops = app::HostInternals::Operations(host);
      switch (op) {
        case Op::Auto:
        case Op::BlankCheck:
          ops.StartBlankCheck(n);
          break;
        case Op::Erase:
          ops.StartErase("执行芯片擦除......", n);
          break;
        case Op::Program:
          ops.StartProgram(n);
          break;
        case Op::Verify:
          ops.StartVerify(n);
          break;
        case Op::Download:
          ops.StartDownload(n);
          break;
        case Op::ReadFlash:
          ops.StartReadFlash(n);
          break;
      }
    }
    bench.Run();
  }

  // The commands a unit got after identifying itself.
  Commands CommandsOf(int channel) {
    Commands all = bench.Unit(channel).Commands();
    all.erase(all.begin());
    return all;
  }
  Lines ChannelLines(int channel) { return test::ChannelLines(host.View().memo, channel); }
  bool Contains(const Lines& lines, std::string_view text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  void ExpectEnded(int channel, bool failed) {
    const link::Channel& ch = host.Channels().At(channel);
    EXPECT_FALSE(ch.ChannelBusy) << channel;
    EXPECT_EQ(ch.OpState, link::kOpIdle) << channel;
    const auto& gauge = host.View().gauges.At(channel);
    EXPECT_EQ(gauge.Colour, failed ? view::GaugeColour::Red : view::GaugeColour::Blue) << channel;
    EXPECT_EQ(gauge.Position, gauge.Maximum) << channel;
    // How it ended, as a value: its text is the channel's line that said so.
    const link::Outcome& outcome = host.LastOutcome(channel);
    EXPECT_EQ(outcome.Channel, channel);
    EXPECT_EQ(outcome.Ok(), !failed) << channel;
    const Lines lines = ChannelLines(channel);
    if (!lines.empty()) {
      EXPECT_EQ(outcome.Text, lines.back()) << channel;
    }
  }
  // How the channel's last operation ended: its kind and the unit's code.
  void ExpectOutcome(int channel, link::OutcomeKind kind, std::optional<std::uint8_t> code) {
    const link::Outcome& outcome = host.LastOutcome(channel);
    EXPECT_EQ(outcome.Kind, kind) << channel;
    EXPECT_EQ(outcome.Code, code) << channel;
  }
  bool ChipHoldsImage(int channel, std::size_t kb) {
    const auto& chip = bench.Unit(channel).TargetChip().Flash;
    const auto& image = host.Images().FlashImage;
    return std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kb * 1024),
                      chip.begin());
  }

  test::FakeClock clock;
  test::ScriptedUi ui;
  test::UnitBench bench;
  link::SeededRandom random{42};
  Host host{clock, ui, bench, random};
};

// Every command of the tool bar and the Command menu: what it checks, whether it collects
// the settings, what it resets on the channels in use (DeviceCount 3: channel 3 has no unit,
// a unit on channel 4 is linked but not in use), and what it starts where.
TEST_F(SequenceTest, CommandDispatch) {
  struct Case {
    const char* name;
    std::function<void(Host&)> command;
    bool needsChip, needsImage, collects;
    std::pair<std::uint8_t, std::uint16_t> first;  // the first command a unit gets
    bool allInUse;                                 // else channel 1 alone
    bool resetsArea;
    std::optional<bool> autoChain;  // what AutoChain becomes; nothing: left alone
  };
  const Case cases[] = {
      {"download",
       [](Host& h) { h.SpdBtnDownLoadClick(); },
       true,
       true,
       true,
       {0x53, 0},
       true,
       true,
       std::nullopt},
      {"auto", [](Host& h) { h.AutoSpdBtnClick(); }, true, true, true, {0x93, 5}, true, true, true},
      {"space starts auto",
       [](Host& h) { h.FormKeyPress(' '); },
       true,
       true,
       true,
       {0x93, 5},
       true,
       true,
       true},
      {"blank check",
       [](Host& h) { h.SpdBtnBlankChkClick(); },
       true,
       false,
       true,
       {0x93, 5},
       true,
       false,
       false},
      {"erase",
       [](Host& h) { h.SpdBtnEraseClick(); },
       true,
       false,
       true,
       {0x93, 3},
       true,
       true,
       false},
      {"program",
       [](Host& h) { h.SpdBtnProgClick(); },
       true,
       true,
       false,
       {0x95, 0},
       true,
       true,
       false},
      {"verify",
       [](Host& h) { h.SpdBtnVerifyClick(); },
       true,
       true,
       true,
       {0x9B, 0},
       true,
       true,
       false},
      {"write option bytes",
       [](Host& h) { h.SpdBtnWrtOPBClick(); },
       true,
       false,
       true,
       {0x93, 0x35},
       true,
       false,
       false},
      {"read option bytes",
       [](Host& h) { h.ReadOptionByte1Click(); },
       true,
       false,
       true,
       {0x93, 0x33},
       false,
       false,
       std::nullopt},
      {"read chip ID",
       [](Host& h) { h.ReadMG32xxChipID1Click(); },
       true,
       false,
       false,
       {0x93, 0x3C},
       false,
       false,
       std::nullopt},
      {"read chip memory",
       [](Host& h) { h.ReadChipMemory1Click(); },
       true,
       false,
       true,
       {0x9B, 0},
       false,
       false,
       std::nullopt},
      {"read OTP memory",
       [](Host& h) { h.ReadOTPMemory1Click(); },
       true,
       false,
       false,
       {0x9D, 0},
       false,
       false,
       std::nullopt},
      {"read address",
       [](Host& h) { h.ReadAddress1Click(); },
       false,
       false,
       false,
       {0x93, 0x79},
       false,
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int stage : {0, 1, 2}) {  // no chip, no image, ready
      if (stage == 0 && !c.needsChip) continue;
      if (stage == 1 && !c.needsImage) continue;
      host.ResetChannelState();
      host.Images().ClearFlashAndEep();
      if (stage >= 1) host.ChipMenuClick("CMT4531KCQ6");
      if (stage == 2) LoadImage(4);
      for (int n : {1, 2, 4}) bench.Replace(n, {});
      for (int n : {1, 2, 4}) app::HostInternals::Transmitter(host).SendIdentify(n);
      bench.Run();
      host.DeviceCount = [] { return 3; };
      for (int n = 1; n <= 4; ++n) {
        link::Channel& ch = app::HostInternals::Channels(host).At(n);
        ch.RxLen = 1;
        ch.OpArea = 7;
        ch.AutoChain = c.autoChain ? !*c.autoChain : true;
      }
      ui.shown.clear();
      host.View().memo.Clear();
      c.command(host);
      bench.Run();
      if (stage < 2) {
        EXPECT_EQ(ui.shown,
                  Lines{stage == 0 ? "info: 请选择并确认芯片型号！" : "info: 请加载目标文件！"});
        for (int n : {1, 2, 4}) EXPECT_TRUE(CommandsOf(n).empty()) << n;
        continue;
      }
      // No box but a verify's difference (the units' chips are blank) and read-address's
      // dialog.
      EXPECT_TRUE(std::all_of(ui.shown.begin(), ui.shown.end(), [](const std::string& shown) {
        return shown.rfind("difference: ", 0) == 0 || shown == "read-address dialog";
      }));
      const auto& memo = host.View().memo.Lines();
      EXPECT_EQ(std::any_of(memo.begin(), memo.end(),
                            [](const std::string& l) {
                              return l.rfind("> Control Setting(Hex): 80,04,0100,0000,", 0) == 0;
                            }),
                c.collects);
      for (int n : {1, 2}) {
        const Commands got = CommandsOf(n);
        if (n == 1 || c.allInUse) {
          ASSERT_FALSE(got.empty()) << n;
          EXPECT_EQ(got.front(), c.first) << n;
        } else {
          EXPECT_TRUE(got.empty()) << n;
        }
      }
      EXPECT_TRUE(CommandsOf(4).empty());
      if (c.allInUse) {
        const link::Channel& three = host.Channels().At(3);
        EXPECT_EQ(three.RxLen, 0);
        EXPECT_EQ(three.OpArea, c.resetsArea ? 0 : 7);
        EXPECT_EQ(three.AutoChain, c.autoChain ? *c.autoChain : true);
        EXPECT_EQ(host.Channels().At(4).OpArea, 7);
      }
    }
  }
}

// A read of the OTP data needs a unit on its channel; a serial-number field that is not a
// number, or one the job cannot hold as it is written, starts nothing.
TEST_F(SequenceTest, CommandsRefuseWhatTheyCannotDo) {
  LoadImage(4);
  host.ReadOTPMemory1Click();
  EXPECT_EQ(ui.shown, Lines{"info: 请连接好设备！"});
  Connect(1);
  struct Case {
    view::Control view::MainControls::*edit;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {&view::MainControls::GainEdit, "0x1G",
       "error: 序列号增量：\"0x1G\"不是整数（十进制，或 0x、$ 之后的十六进制）：未开始任何操作。"},
      {&view::MainControls::GainEdit, "70000",
       "error: 序列号增量：\"70000\"不在 0 到 65535 之间：未开始任何操作。"},
      {&view::MainControls::SNEdit1, "0x100000000",
       "error: 序列号1初值：\"0x100000000\"不在 -2147483648 到 4294967295 之间：未开始任何操作。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    view::MainControls& controls = host.View().controls;
    controls.GainEdit.SetText("1");
    (controls.*c.edit).SetText(c.text);
    ui.shown.clear();
    host.AutoSpdBtnClick();
    bench.Run();
    EXPECT_EQ(ui.shown, Lines{c.shown});
    EXPECT_TRUE(CommandsOf(1).empty());
  }
  EXPECT_TRUE(view::English(ui.shown.back().substr(7))
                  .ends_with("\"0x100000000\" is not between -2147483648 and 4294967295: nothing "
                             "was started."))
      << view::English(ui.shown.back().substr(7));
}

// The settings reach the units as the controls say, and nothing the window would not send:
// a chip without option bytes gets no option-byte write at the end of Auto, a chip with them
// gets its family's defaults (read protection off).
TEST_F(SequenceTest, AutoSendsWhatTheControlsSay) {
  LoadImage(4);
  Connect(1);
  host.AutoSpdBtnClick();
  bench.Run();
  EXPECT_EQ(CommandsOf(1), (Commands{{0x93, 0x0005}, {0x95, 0}, {0x9B, 0}}));
  EXPECT_EQ(ChannelLines(1).back(), "Flash数据校验成功！");

  // An N32 chip with 20 option bytes, as a project describes one.
  data::TargetInfo& t = host.Target();
  t.ChipName = "N32G452CBL7";
  t.ChipFamily = 0x10;
  t.ChipSubType = 2;
  t.FlashSizeKB = 128;
  t.OptionByteCount = 20;
  host.View().controls.MCUNameEdit.SetText(t.ChipName);
  host.MCUNameEditChange();
  EXPECT_TRUE(host.View().controls.CheckBoxOpt.Checked());
  for (std::size_t i = 0; i < 4096; ++i) host.Images().FlashImage[i] = static_cast<std::uint8_t>(i);
  data::TrimFlashEnd(host.Target(), host.Job(), host.Images());
  host.Target().ImageLoaded = true;
  bench.Replace(1, {});
  Connect(1);
  host.View().controls.ChkBoxAuto.SetChecked(false);
  host.View().controls.SpinEditIn.SetValue(100);  // clamped to 300
  host.AutoSpdBtnClick();
  bench.Run();
  EXPECT_EQ(CommandsOf(1).back(), (std::pair<std::uint8_t, std::uint16_t>{0x93, 0x0035}));
  const auto& chip = bench.Unit(1).TargetChip().OptionBytes;
  EXPECT_EQ(chip[0], 0xA5);
  EXPECT_EQ(chip[1], 0x5A);
  EXPECT_EQ(chip[18], 0x8F);
  EXPECT_EQ(host.Job().InsertDelay, 10);
  EXPECT_FALSE(host.Job().AutoDetect);
}

TEST_F(SequenceTest, FirstSearchFromTheFiftyMillisecondTimer) {
  int searches = 0;
  host.FindDevices = [&] {
    ++searches;
    for (int n = 1; n <= 2; ++n) app::HostInternals::Transmitter(host).SendIdentify(n);
  };
  host.DeviceCount = [] { return 2; };
  host.SearchPending = true;
  EXPECT_TRUE(host.Timer2Timer());  // searched; nobody has answered yet
  EXPECT_EQ(searches, 1);
  bench.Run();
  EXPECT_FALSE(host.Timer2Timer());  // both answered: the timer goes off
  EXPECT_EQ(searches, 1);
}

TEST_F(SequenceTest, IdentificationOfUnits) {
  struct Case {
    const char* name;
    const char* product;
    const char* version;
    bool connected, upgrade;
  };
  const Case cases[] = {
      {"current", "PX800LTR", "V2.10", true, false},
      {"too old", "PX800LTR", "V1.90", false, true},
      {"in its loader", "PX800XXX", "V0.10", false, true},
      {"another product", "PX700LTR", "V2.10", false, false},
  };
  app::HostInternals::Identification(host).MinFirmwareVersion = {'V', '2', '.', '0', '0'};
  std::vector<int> upgrades;
  app::HostInternals::Identification(host).StartUpgrade = [&](int n) { upgrades.push_back(n); };
  for (int i = 0; i < 4; ++i) bench.Replace(i + 1, {cases[i].product, cases[i].version});
  for (int n = 1; n <= 4; ++n) app::HostInternals::Transmitter(host).SendIdentify(n);
  bench.Run();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(host.Channels().At(i + 1).LinkConnected, cases[i].connected);
    EXPECT_EQ(std::count(upgrades.begin(), upgrades.end(), i + 1), cases[i].upgrade ? 1 : 0);
  }
  EXPECT_EQ(ChannelLines(1), Lines{"找到设备：PX800LTR V2.10,emulated unit!"});
  EXPECT_EQ(ChannelLines(4), Lines{"未找到设备!"});
  EXPECT_EQ(app::HostInternals::Identification(host).LinkedCount, 1);
}

TEST_F(SequenceTest, AutoOnABlankChip) {
  struct Case {
    bool optionBytes;
    Commands commands;
    const char* lastLine;
    int serialAdvances;
  };
  const Commands core{{0x93, 0x0005}, {0x95, 0}, {0x95, 4}, {0x9B, 0}, {0x9B, 4}};
  Commands withOptions = core;
  withOptions.emplace_back(0x93, 0x0035);
  const Case cases[] = {{true, withOptions, "写Option Byte操作成功！", 1},
                        {false, core, "Flash数据校验成功！", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optionBytes ? "option bytes programmed" : "option bytes not programmed");
    LoadImage(8);
    ASSERT_EQ(host.Job().UsedFlashKB, 8);
    host.Job().JobFlags2 = c.optionBytes ? 0x00 : 0x20;
    int advances = 0;
    app::HostInternals::Operations(host).AdvanceSerialNumber = [&] { ++advances; };
    bench.Replace(1, {});
    Connect(1);
    host.View().memo.Clear();
    Start(Op::Auto, 1);
    EXPECT_EQ(CommandsOf(1), c.commands);
    EXPECT_TRUE(ChipHoldsImage(1, 8));
    EXPECT_EQ(ChannelLines(1).back(), c.lastLine);
    EXPECT_EQ(advances, c.serialAdvances);
    ExpectEnded(1, false);
    EXPECT_TRUE(ui.shown.empty());
    if (c.optionBytes) {
      EXPECT_EQ(bench.Unit(1).TargetChip().OptionBytes, host.Images().OptionByteImage);
    }
  }
}

TEST_F(SequenceTest, AutoErasesAChipThatIsNotBlankOrProtected) {
  struct Case {
    const char* name;
    bool dirty, protect;
    const char* eraseLine;
  };
  const Case cases[] = {{"not blank", true, false, "芯片不为空! 擦除芯片..."},
                        {"protected", false, true, "芯片已保护，擦除芯片..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadImage(8);
    bench.Replace(2, {});
    bench.Unit(2).TargetChip().Flash[0x20000] = 0x00;
    if (!c.dirty) bench.Unit(2).TargetChip().Flash[0x20000] = 0xFF;
    bench.Unit(2).TargetChip().Protected = c.protect;
    Connect(2);
    host.View().memo.Clear();
    Start(Op::Auto, 2);
    EXPECT_EQ(CommandsOf(2), (Commands{{0x93, 0x0005},
                                       {0x93, 0x0003},
                                       {0x95, 0},
                                       {0x95, 4},
                                       {0x9B, 0},
                                       {0x9B, 4},
                                       {0x93, 0x0035}}));
    const Lines lines = ChannelLines(2);
    EXPECT_TRUE(Contains(lines, c.eraseLine));
    EXPECT_TRUE(Contains(lines, "擦除芯片操作成功！"));
    EXPECT_TRUE(Contains(lines, "编程操作成功！"));
    EXPECT_EQ(bench.Unit(2).TargetChip().Flash[0x20000], 0xFF);  // erased
    ExpectEnded(2, false);
  }
}

TEST_F(SequenceTest, AutoWithTheDataArea) {
  struct Case {
    const char* name;
    bool otp;
    Commands commands;
  };
  const Case cases[] = {
      {"data area in the flash image",
       false,
       {{0x93, 5}, {0x95, 0}, {0x95, 4}, {0x99, 0}, {0x9B, 0}, {0x9B, 4}, {0x9D, 0}, {0x93, 0x35}}},
      {"OTP data",
       true,
       {{0x93, 5},
        {0x95, 0},
        {0x95, 4},
        {0x99, 0x5000},
        {0x9B, 0},
        {0x9B, 4},
        {0x9D, 0},
        {0x93, 0x35}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadImage(8);
    host.Target().HasOtp = c.otp;
    host.Target().EepSize = 512;
    host.Target().EepStart = 0x08080000;
    app::HostInternals::Operations(host).EepPhaseEnabled = true;
    auto& images = host.Images();
    for (std::size_t i = 0; i < 512; ++i) {
      images.EepImage[i] = static_cast<std::uint8_t>(i ^ 0x3C);
      images.FlashImage[0x80000 + i] = static_cast<std::uint8_t>(i ^ 0xC3);
    }
    bench.Replace(1, {});
    Connect(1);
    host.View().memo.Clear();
    Start(Op::Auto, 1);
    EXPECT_EQ(CommandsOf(1), c.commands);
    const auto& area = bench.Unit(1).TargetChip().DataArea;
    EXPECT_EQ(area[5], c.otp ? (5 ^ 0x3C) : (5 ^ 0xC3));
    EXPECT_TRUE(Contains(ChannelLines(1), c.otp ? "写OTP Data！" : "写EEP Data！"));
    EXPECT_EQ(ChannelLines(1).back(), "写Option Byte操作成功！");
    EXPECT_TRUE(ui.shown.empty());
    ExpectEnded(1, false);
  }
}

TEST_F(SequenceTest, SingleBlankCheck) {
  struct Case {
    const char* name;
    bool dirty, protect;
    Lines lines;
    bool failed;
    std::optional<std::uint8_t> code;  // the unit's status, kept with the outcome
  };
  const Case cases[] = {
      {"blank", false, false, {"芯片查空......", "芯片为空！"}, false, std::nullopt},
      {"not blank", true, false, {"芯片查空......", "芯片不为空！"}, true, 0x15},
      {"protected",
       false,
       true,
       {"芯片查空......", "芯片已保护！", "操作失败！错误代码: 0x13/019"},
       true,
       0x13},
  };
  LoadImage(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.Replace(1, {});
    bench.Unit(1).TargetChip().Flash[5] = c.dirty ? 0x00 : 0xFF;
    bench.Unit(1).TargetChip().Protected = c.protect;
    Connect(1);
    host.View().memo.Clear();
    Start(Op::BlankCheck, 1);
    EXPECT_EQ(ChannelLines(1), c.lines);
    ExpectEnded(1, c.failed);
    ExpectOutcome(1, c.failed ? link::OutcomeKind::Failed : link::OutcomeKind::Ok, c.code);
  }
}

TEST_F(SequenceTest, VerifyDifferences) {
  struct Case {
    int channel;
    std::vector<bool> answers;  // Yes = true
    Lines boxes;
  };
  const Case cases[] = {
      {1, {}, {"difference: Chip 1: Buffer Address 0x01000000 = 0x00, Chip = 0x55"}},
      {3,
       {true},
       {"difference: Chip 3: Buffer Address 0x01000000 = 0x00, Chip = 0x55",
        "difference: Chip 3: Buffer Address 0x0100000F = 0x69, Chip = 0x55"}},
  };
  LoadImage(8);
  for (const Case& c : cases) {
    bench.Replace(c.channel, {});
    Connect(c.channel);
    auto& chip = bench.Unit(c.channel).TargetChip().Flash;
    std::copy_n(host.Images().FlashImage.begin(), 8192, chip.begin());
    chip[0] = 0x55;
    chip[15] = 0x55;
    chip[16] = 0x55;  // in the next row: not shown, the comparison ends with its row
    ui.shown.clear();
    ui.differenceAnswers.assign(c.answers.begin(), c.answers.end());
    host.View().memo.Clear();
    StartOn(Op::Verify, c.channel, c.channel);
    EXPECT_EQ(ui.shown, c.boxes);
    EXPECT_EQ(ChannelLines(c.channel).back(), "数据编程校验错误!");
    EXPECT_EQ(CommandsOf(c.channel).back(), (std::pair<std::uint8_t, std::uint16_t>{0x9B, 0}));
    ExpectEnded(c.channel, true);
  }
}

TEST_F(SequenceTest, StatusSixEndsAVerifyButNotAProgram) {
  LoadImage(8);
  Connect(2);
  bench.Unit(1).InjectedFaults().Statuses.push_back({0x9B, std::nullopt, 0x06});
  bench.Unit(2).InjectedFaults().Statuses.push_back({0x95, std::nullopt, 0x06});
  host.View().memo.Clear();
  StartOn(Op::Verify, 1, 1);
  StartOn(Op::Program, 2, 2);
  EXPECT_EQ(ChannelLines(1), (Lines{"开始Flash数据校验......", "操作成功！"}));
  EXPECT_EQ(CommandsOf(1), (Commands{{0x9B, 0}}));
  EXPECT_EQ(ChannelLines(2), (Lines{"开始编程......", "编程操作成功！"}));
  EXPECT_EQ(CommandsOf(2), (Commands{{0x95, 0}, {0x95, 4}}));
  ExpectEnded(1, false);
  ExpectEnded(2, false);
}

// A read-back reply without its block of data is not compared with stale bytes; a read of
// the chip answered with a success status alone ends failed, not as a read that went well
// (status 6 used to end it ok, and read-memory then saved the image it already had).
TEST_F(SequenceTest, ReadBackWithoutItsDataIsUnusable) {
  struct Case {
    Op op;
    std::uint8_t status;
  };
  const Case cases[] = {{Op::Verify, 0x00}, {Op::ReadFlash, 0x00}, {Op::ReadFlash, 0x06}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status 0x{:02X}", c.status));
    bench.Replace(1, {});
    LoadImage(8);
    Connect(1);
    bench.Unit(1).InjectedFaults().Statuses.push_back({0x9B, std::nullopt, c.status});
    host.View().memo.Clear();
    StartOn(c.op, 1, 1);
    EXPECT_EQ(ChannelLines(1).back(), "数据包错误！");
    ExpectEnded(1, true);
  }
}

TEST_F(SequenceTest, DownloadThenStandAloneProduction) {
  LoadImage(12);
  Connect(3);
  host.View().memo.Clear();
  Start(Op::Download, 3);
  EXPECT_EQ(CommandsOf(3), (Commands{{0x53, 0}, {0x55, 0}, {0x55, 4}, {0x55, 8}, {0x8A, 0x4552}}));
  const auto& job = bench.Unit(3).Job();
  ASSERT_EQ(job.Header.size(), 512u);  // the unit checked its check value and sum
  EXPECT_EQ(job.Header[240], 'C');     // the chip's name
  EXPECT_TRUE(std::equal(job.Flash.begin(), job.Flash.begin() + 12 * 1024,
                         host.Images().FlashImage.begin()));
  EXPECT_TRUE(job.Complete);
  EXPECT_EQ(ChannelLines(3).back(), "数据下载成功！");
  EXPECT_EQ(app::HostInternals::Operations(host).DownloadDoneCount, 3);
  ExpectEnded(3, false);

  host.View().memo.Clear();
  bench.Produce(3, 0x06);
  bench.Produce(3, 0xE2);
  bench.Run();
  const Lines lines = ChannelLines(3);
  EXPECT_TRUE(Contains(lines, "Progrmming Completed : Successed !"));
  EXPECT_TRUE(Contains(lines, "Progrmming Completed : Failed : Error=0xE2!"));
  EXPECT_EQ(lines.back(), "OK=1, NG=1.");
}

TEST_F(SequenceTest, DownloadWithoutRestartAndARejectedHeader) {
  LoadImage(4);
  Connect(2);
  app::HostInternals::Operations(host).ExitAfterDownload = true;
  StartOn(Op::Download, 1, 1);
  EXPECT_EQ(CommandsOf(1), (Commands{{0x53, 0}, {0x55, 0}}));
  bench.Unit(2).InjectedFaults().Statuses.push_back({0x53, std::nullopt, 0x34});
  StartOn(Op::Download, 2, 2);
  EXPECT_EQ(ChannelLines(2).back(), "芯片校验和不正确！");
  ExpectEnded(2, true);
}

TEST_F(SequenceTest, ReadChipMemoryIntoTheImage) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.Target().FlashSizeKB = 64;
  Connect(1);
  auto& chip = bench.Unit(1).TargetChip().Flash;
  for (std::size_t i = 0; i < 64 * 1024; ++i) chip[i] = static_cast<std::uint8_t>(i * 13);
  host.View().memo.Clear();
  Start(Op::ReadFlash, 1);
  const Commands commands = CommandsOf(1);
  ASSERT_EQ(commands.size(), 16u);
  EXPECT_EQ(commands.back(), (std::pair<std::uint8_t, std::uint16_t>{0x9B, 60}));
  EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 64 * 1024, host.Images().FlashImage.begin()));
  EXPECT_EQ(ChannelLines(1).back(), "Main Flash读取成功！");
  EXPECT_TRUE(host.Target().ImageLoaded);
  EXPECT_EQ(host.Target().FlashEnd, 0x0100FFFFu);
  EXPECT_EQ(host.View().controls.HexViewer.RowCount(), 64u * 1024 / 16);
  ExpectEnded(1, false);
}

TEST_F(SequenceTest, ReadOtpMemoryEnds) {
  host.ChipMenuClick("CMT4531KCQ6");
  host.Target().HasOtp = true;
  host.Target().EepSize = 256;
  Connect(1);
  auto& area = bench.Unit(1).TargetChip().DataArea;
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i + 3);
  link::Channel& ch = app::HostInternals::Channels(host).At(1);
  ch.OpState = link::kOpReadOtp;
  host.View().memo.Clear();
  // As the Read OTP Memory command starts it.
  link::Messages messages(app::HostInternals::Channels(host), host.View());
  messages.StartGauge(500, 256, false, 1);
  app::HostInternals::Transmitter(host).SendCommand(p::kCmdReadData, ch.BlockIndex, 1);
  bench.Run();
  EXPECT_TRUE(std::equal(area.begin(), area.begin() + 256, host.Images().EepImage.begin()));
  EXPECT_EQ(host.Images().EepImage[256], 0xFF);
  EXPECT_EQ(ChannelLines(1).back(), "读取OTP数据成功！");
  EXPECT_EQ(host.View().controls.EEPDataView.RowCount(), 16u);
  ExpectEnded(1, false);
}

TEST_F(SequenceTest, RepliesAfterTheEndAreDropped) {
  LoadImage(4);
  Connect(1);
  Start(Op::BlankCheck, 1);
  const std::size_t lines = host.View().memo.Size();
  // The unit answers the same request again: the channel is idle, nothing happens.
  app::HostInternals::Transmitter(host).SendCommand(0x93, 0x0005, 1);
  bench.Run();
  EXPECT_EQ(host.View().memo.Size(), lines);
  ExpectEnded(1, false);
}

TEST_F(SequenceTest, LineFaults) {
  struct Case {
    const char* name;
    std::function<void(sim::ProgrammerUnit::Faults&)> inject;
    const char* last;  // nullptr: the channel stays busy
  };
  const Case cases[] = {
      {"garbage between frames", [](auto& f) { f.GarbageBetween = 300; }, "编程操作成功！"},
      {"replies in small pieces", [](auto& f) { f.PieceSize = 3; }, "编程操作成功！"},
      {"wrong check value", [](auto& f) { f.BadCheckOnNextReply = true; },
       "操作失败！错误代码: 0x23/035"},
      {"no reply", [](auto& f) { f.Silent = true; }, nullptr},
  };
  LoadImage(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.Replace(1, {});
    Connect(1);
    c.inject(bench.Unit(1).InjectedFaults());
    host.View().memo.Clear();
    Start(Op::Program, 1);
    if (c.last != nullptr) {
      EXPECT_EQ(ChannelLines(1).back(), c.last);
      EXPECT_FALSE(host.Channels().At(1).ChannelBusy);
    } else {
      // The 10-ms timer counts the reply time-out down and ends the channel.
      int ticks = 0;
      while (host.Channels().At(1).ChannelBusy && ticks < 100000) {
        host.Timer1Timer();
        ++ticks;
      }
      // A first request waits 5 s and the job's power-up and reset delays (100 ms each): 52
      // steps of ten ticks; the 521st tick times out.
      EXPECT_EQ(ticks, 521);
      EXPECT_EQ(ChannelLines(1).back(), "命令执行操作超时！");
      EXPECT_EQ(host.View().gauges.At(1).Colour, view::GaugeColour::Red);
    }
  }
}

// A unit may take seconds over a command (a blank check of a large flash over its debug
// port): the reply time-out gives it 5 s; a reply that never comes still ends the channel.
TEST_F(SequenceTest, SlowUnitsFinishAndLostRepliesTimeOut) {
  LoadImage(4);
  Connect(2);
  bench.Unit(1).InjectedFaults().Delays.push_back({p::kCmdService, p::kSubBlankCheck, 3'000'000});
  bench.Unit(2).InjectedFaults().Silent = true;
  host.DeviceCount = [] { return 2; };
  host.View().memo.Clear();
  host.SpdBtnBlankChkClick();
  const std::uint64_t start = bench.NowMicros();
  const auto tick = [this] { host.Timer1Timer(); };

  bench.RunTicking(tick, start + 4'000'000);
  EXPECT_EQ(ChannelLines(1).back(), "芯片为空！");
  ExpectEnded(1, false);
  EXPECT_TRUE(host.Channels().At(2).ChannelBusy);

  bench.RunTicking(tick, start + 6'000'000);
  EXPECT_EQ(ChannelLines(2).back(), "命令执行操作超时！");
  ExpectEnded(2, true);
}

// A reply lost at any step fails the channel after the wait of that step: seconds for a block,
// not the minutes a reload of the time-out on every reply gave; the first request of an
// operation and an erase keep their long waits.
TEST_F(SequenceTest, ALostReplyFailsAfterTheWaitOfItsStep) {
  struct Case {
    const char* name;
    Op op;
    int answered;  // replies the unit gives before it falls silent
    bool dirty;
    double seconds;
  };
  const Case cases[] = {
      {"blank check", Op::Auto, 0, false, 5.2},
      {"erase", Op::Auto, 1, true, 20.2},
      {"first program block", Op::Program, 0, false, 5.2},
      {"later program block", Op::Program, 1, false, 2.0},
      {"later read-back in the Auto chain", Op::Auto, 5, false, 2.0},
      {"later read of the chip", Op::ReadFlash, 2, false, 2.0},
      {"download header", Op::Download, 0, false, 5.2},
      {"download block", Op::Download, 2, false, 2.0},
  };
  LoadImage(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.Replace(1, {});
    Connect(1);
    if (c.dirty) bench.Unit(1).TargetChip().Flash[0x100] = 0;
    bench.Unit(1).InjectedFaults().MuteAfter = 1 + c.answered;  // the identification and these
    host.View().memo.Clear();
    const std::uint64_t start = bench.NowMicros();
    Start(c.op, 1);
    ASSERT_EQ(bench.Unit(1).FramesAnswered(), static_cast<std::size_t>(1 + c.answered));
    // The emulated replies take no time: the channel ends when the wait of the lost one ran out.
    std::uint64_t now = start;
    while (host.Channels().At(1).ChannelBusy && now < start + 60'000'000) {
      now += 20'000;
      bench.RunTicking([this] { host.Timer1Timer(); }, now);
    }
    ASSERT_EQ(ChannelLines(1).back(), "命令执行操作超时！");
    ExpectEnded(1, true);
    ExpectOutcome(1, link::OutcomeKind::TimedOut, std::nullopt);
    EXPECT_NEAR(static_cast<double>(now - start) / 1e6, c.seconds, 0.15);
  }
}

// A service read answered with a success status alone fails: the status byte is not taken for
// the option bytes or the memory at the address (it used to be shown as their first byte, and
// the read ended well).
TEST_F(SequenceTest, AServiceReadAnsweredWithAStatusAloneFails) {
  struct Case {
    const char* name;
    void (*command)(Host&);
    std::uint16_t sub;
  };
  const Case cases[] = {{"read option bytes", [](Host& h) { h.ReadOptionByte1Click(); }, 0x33},
                        {"read chip ID", [](Host& h) { h.ReadMG32xxChipID1Click(); }, 0x3C},
                        {"read address", [](Host& h) { h.ReadAddress1Click(); }, 0x79}};
  for (const Case& c : cases) {
    for (const std::uint8_t status : {std::uint8_t{0x00}, std::uint8_t{0x06}}) {
      SCOPED_TRACE(fmt::format("{}, status 0x{:02X}", c.name, status));
      bench.Replace(1, {});
      LoadImage(4);
      Connect(1);
      bench.Unit(1).InjectedFaults().Statuses.push_back({0x93, c.sub, status});
      app::HostInternals::Channels(host).At(1).ReadData.clear();
      host.View().memo.Clear();
      c.command(host);
      bench.Run();
      EXPECT_EQ(ChannelLines(1).back(), "数据包错误！");
      ExpectEnded(1, true);
      EXPECT_TRUE(host.Channels().At(1).ReadData.empty());
    }
  }
}

// A read of a count that is not a multiple of 16 shows its last bytes in a shorter row.
TEST_F(SequenceTest, AnAddressReadShowsItsLastShortRow) {
  LoadImage(4);
  Connect(1);
  host.Job().ReadAddress = 0x01000010;
  host.Job().ReadCount = 20;
  host.View().memo.Clear();
  host.ReadAddress1Click();
  bench.Run();
  const auto& memo = host.View().memo.Lines();
  ASSERT_GE(memo.size(), 2u);
  EXPECT_EQ(memo[memo.size() - 2].substr(0, 10), "0x01000010");
  EXPECT_EQ(memo.back(), "0x01000020 : FF FF FF FF ");
  EXPECT_EQ(host.Channels().At(1).ReadData.size(), 20u);
}

// Every chip's result reaches the production record the moment its operation ends.
TEST_F(SequenceTest, TheProductionRecordHasALinePerChip) {
  test::TempDir dir;
  host.FormShow(dir / "");
  host.Record().PortName = [](int n) { return "/dev/ttyUSB" + std::to_string(n - 1); };
  LoadImage(4);
  host.View().controls.CheckBoxSN.SetChecked(true);
  host.CheckBoxSNClick();
  bench.Unit(2).InjectedFaults().Statuses.push_back({0x95, std::nullopt, 0xE2});
  Connect(3);
  host.DeviceCount = [] { return 3; };
  clock.millis = 1000;
  host.AutoSpdBtnClick();
  clock.millis = 3500;
  bench.Run();
  std::vector<nlohmann::json> lines;
  std::istringstream file(test::TempDir::Read(dir / "records/2026-12-12.jsonl"));
  for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  std::sort(lines.begin(), lines.end(),
            [](const auto& a, const auto& b) { return a["channel"] < b["channel"]; });
  EXPECT_EQ(lines[0]["result"], "ok");
  EXPECT_EQ(lines[0]["text"], "Flash数据校验成功！");
  EXPECT_EQ(lines[0]["text_en"], view::English("Flash数据校验成功！"));  // both texts
  EXPECT_NE(lines[0]["text_en"], lines[0]["text"]);
  EXPECT_EQ(lines[0]["port"], "/dev/ttyUSB0");
  EXPECT_EQ(lines[0]["command"], "auto");
  // Serial numbers on, but a host-driven Auto without a rule writes none into the chips.
  EXPECT_FALSE(lines[0].contains("serial_number")) << lines[0];
  EXPECT_EQ(lines[0]["seconds"], 2.5);
  EXPECT_EQ(lines[1]["result"], "failed");
  EXPECT_EQ(lines[1]["code"], 0xE2);
  EXPECT_EQ(lines[1]["text"], "Program Error!");
  EXPECT_EQ(lines[2]["unit"], "PX800LTR V2.10,emulated unit");
  EXPECT_EQ(lines[2]["firmware"], "V2.10");
  EXPECT_EQ(lines[2]["flash_crc"], fmt::format("0x{:04X}", host.Job().FlashCrc));
  // Each line names the station (the host name when none is set) and its own number, and the
  // file's chain is whole.
  std::set<std::uint64_t> seqs;
  for (const auto& line : lines) {
    EXPECT_EQ(line["station"], app::StationIdOf({}));
    seqs.insert(line["seq"].get<std::uint64_t>());
  }
  EXPECT_EQ(seqs, (std::set<std::uint64_t>{1, 2, 3}));
  const app::ChainCheck check =
      app::CheckChain(test::TempDir::Read(dir / "records/2026-12-12.jsonl"));
  EXPECT_EQ(check.Chained, 3u);
  EXPECT_TRUE(check.Problems.empty());
}

// Units at work by themselves report every chip: each one reaches the record with its result
// and the channel's counts.
TEST_F(SequenceTest, StandAloneChipsReachTheProductionRecord) {
  test::TempDir dir;
  host.FormShow(dir / "");
  bench.Produce(2, 0x06);
  bench.Produce(2, 0x15);
  bench.Run();
  std::vector<nlohmann::json> lines;
  std::istringstream file(test::TempDir::Read(dir / "records/2026-12-12.jsonl"));
  for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["command"], "stand-alone");
  EXPECT_EQ(lines[0]["channel"], 2);
  EXPECT_EQ(lines[0]["result"], "ok");
  EXPECT_EQ(lines[1]["result"], "failed");
  EXPECT_EQ(lines[1]["code"], 0x15);
  EXPECT_EQ(lines[1]["text"], "Progrmming Completed : Failed : Error=0x15!");
  EXPECT_EQ(lines[1]["ok_count"], 1);
  EXPECT_EQ(lines[1]["ng_count"], 1);
}

TEST_F(SequenceTest, TenChannelsWithOneFaultyUnit) {
  LoadImage(16);
  bench.Unit(4).InjectedFaults().Statuses.push_back({0x95, std::nullopt, 0xE2});
  bench.Unit(7).InjectedFaults().HangUpAfter = 3;
  Connect(10);
  host.View().memo.Clear();
  Start(Op::Auto, 10);
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    if (n == 4) {
      EXPECT_EQ(ChannelLines(4).back(), "Program Error!");
      ExpectEnded(4, true);
    } else if (n == 7) {
      EXPECT_TRUE(host.Channels().At(7).ChannelBusy);  // the hang-up ends it with the ports
    } else {
      EXPECT_EQ(ChannelLines(n).back(), "写Option Byte操作成功！");
      EXPECT_TRUE(ChipHoldsImage(n, 16));
      ExpectEnded(n, false);
    }
  }
  EXPECT_EQ(bench.hangUps, std::vector<int>{7});
}

}  // namespace
}  // namespace px800::app

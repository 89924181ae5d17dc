/*
 * Messages turns operation events into channel state, memo lines and gauge changes. StartGauge
 * begins an operation, ReportResult ends one by its result code, and ReportProgress reads the
 * stage frames a unit sends while programming. Each test drives one of these against a Channels
 * table and a Presentation on a fake clock, then reads the channel fields, the memo and the gauge.
 * Every expected memo line carries the channel prefix that ChannelLine builds.
 */
#include "link/Messages.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/FakeClock.hpp"
#include "support/Frames.hpp"
#include "support/PaneLines.hpp"

namespace px800::link {
namespace {

using test::Bytes;
using view::GaugeColour;

class MessagesTest : public ::testing::Test {
 protected:
  std::string ChannelLine(int n, const std::string& text) {
    return " 编程器 " + std::to_string(n) + " : " + text;
  }
  const view::Gauge& GaugeOf(int n) const { return view.gauges.At(n); }

  test::FakeClock clock;
  view::Presentation view{clock};
  Channels channels;
  Messages messages{channels, view};
};

TEST_F(MessagesTest, StartGauge) {
  struct Case {
    std::uint16_t time, count;
    bool countMode;
    std::uint16_t blockCount, rxTimeout;
    int position, maximum;
  };
  // In all four rows RxTimeout is a tenth of the time (500 gives 50, 2000 gives 200), and a count
  // of 0 gives BlockCount 2. In count mode the gauge maximum follows the block count (4 for a
  // count of 0, 64 for 64); otherwise the maximum is the time itself.
  const Case cases[] = {
      {500, 0, true, 2, 50, 2, 4},
      {500, 64, true, 64, 50, 4, 64},
      {500, 64, false, 64, 50, 15, 500},
      {2000, 0, false, 2, 200, 30, 2000},
  };
  for (const Case& c : cases) {
    Channel& ch = channels.At(3);
    // BlockIndex 12 and a red gauge are set first, so the reset to 0 and to blue is seen on every
    // row.
    ch.BlockIndex = 12;
    view.gauges.SetColour(3, GaugeColour::Red);
    messages.StartGauge(c.time, c.count, c.countMode, 3);
    EXPECT_TRUE(ch.ChannelBusy);
    EXPECT_EQ(ch.BlockIndex, 0);
    EXPECT_EQ(ch.BlockCount, c.blockCount);
    EXPECT_EQ(ch.RxTimeout, c.rxTimeout);
    EXPECT_EQ(GaugeOf(3).Position, c.position);
    EXPECT_EQ(GaugeOf(3).Maximum, c.maximum);
    EXPECT_EQ(GaugeOf(3).Colour, GaugeColour::Blue);
  }
}

TEST_F(MessagesTest, ReportResultEndsTheOperationWithTheCodesLine) {
  struct Case {
    std::uint8_t code;
    std::string text;
    bool failed;
  };
  // Codes 0x00 and 0x06 count as success, and 0x61 and 0x62 share one text. A code with no text of
  // its own is shown in hex together with its decimal value: 0x23 is 35 and 0xAB is 171.
  const Case cases[] = {
      {0x00, "操作成功！", false},
      {0x06, "操作成功！", false},
      {0x15, "命令执行失败!", true},
      {0x20, "数据包错误！", true},
      {0x23, "操作失败！错误代码: 0x23/035", true},
      {0x31, "数据编程校验错误!", true},
      {0x61, "编程接口错误：Get Device Code!", true},
      {0x62, "编程接口错误：Get Device Code!", true},
      {0xE7, "Flash Sequencer Error!", true},
      {0xAB, "操作失败！错误代码: 0xAB/0171", true},
  };
  for (const Case& c : cases) {
    // StartGauge makes the channel busy with a 64-step gauge, and OpState is set to a non-idle
    // value, so ReportResult is seen clearing both and filling the gauge to its maximum.
    messages.StartGauge(500, 64, true, 10);
    channels.At(10).OpState = 0x07;
    messages.ReportResult(c.code, 10);
    EXPECT_EQ(view.memo.Last(), ChannelLine(10, c.text));
    EXPECT_FALSE(channels.At(10).ChannelBusy);
    EXPECT_EQ(channels.At(10).OpState, kOpIdle);
    EXPECT_EQ(GaugeOf(10).Position, GaugeOf(10).Maximum);
    EXPECT_EQ(GaugeOf(10).Colour, c.failed ? GaugeColour::Red : GaugeColour::Blue);
  }
}

TEST_F(MessagesTest, ProgressStages) {
  struct Case {
    std::uint8_t stage;
    std::uint16_t block, blocks;
    std::vector<std::string> lines;
    int position, maximum;
    GaugeColour colour;
  };
  // Before each row the gauge is set to 33 of 77 and red, so the unknown stage 0x60 shows nothing
  // changed. For 0x40 and 0x50 the position is the block plus 2 and the maximum is the block
  // total; block 0 of 64 writes the stage line, while block 4 only moves the gauge to 6. Stage
  // 0x10 starts at 5 of 100, and the other fixed stages at 50 of 100.
  const Case cases[] = {
      {0x10, 0, 0, {"Initial Programming Interface ...."}, 5, 100, GaugeColour::Blue},
      {0x20, 0, 0, {"Chip Blank Checking...."}, 50, 100, GaugeColour::Red},
      {0x30, 0, 0, {"Do Chip Erasing...."}, 50, 100, GaugeColour::Red},
      {0x40, 0, 64, {"Do Main Flash Programming...."}, 2, 64, GaugeColour::Blue},
      {0x40, 4, 64, {}, 6, 64, GaugeColour::Blue},
      {0x50, 0, 8, {"Do EEP Data Programming...."}, 2, 8, GaugeColour::Red},
      {0x70, 0, 0, {"Do Main Flash Verification...."}, 50, 100, GaugeColour::Blue},
      {0x80, 0, 0, {"Do EEP Data Verification...."}, 50, 100, GaugeColour::Red},
      {0xA0, 0, 0, {"Do Chip Option Byte Programming...."}, 50, 100, GaugeColour::Red},
      {0x60, 0, 0, {}, 33, 77, GaugeColour::Red},  // unknown stage: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    view.memo.Clear();
    view.gauges.SetRange(2, 33, 77);
    view.gauges.SetColour(2, GaugeColour::Red);
    messages.ReportProgress(2, test::ProgressPayload(c.stage, 0, c.block, c.blocks));
    std::vector<std::string> expected;
    for (const auto& line : c.lines) expected.push_back(ChannelLine(2, line));
    EXPECT_EQ(test::AllLines(view.memo), expected);
    EXPECT_EQ(GaugeOf(2).Position, c.position);
    EXPECT_EQ(GaugeOf(2).Maximum, c.maximum);
    EXPECT_EQ(GaugeOf(2).Colour, c.colour);
  }
}

TEST_F(MessagesTest, CompletedJobsCountGoodAndFailedChips) {
  // The channel is made busy by hand, as for an operation the host runs, so the last checks show
  // that stage 0xF0 leaves that state alone.
  channels.At(3).ChannelBusy = true;
  channels.At(3).OpState = 0x07;
  view.gauges.SetRange(3, 10, 64);
  // Stage 0xF0 with result 0x06 is a good chip: the OK count rises, and the gauge fills to its
  // maximum of 64 and turns blue.
  messages.ReportProgress(3, test::ProgressPayload(0xF0, 0x06, 0, 0));
  EXPECT_EQ(GaugeOf(3).Colour, GaugeColour::Blue);
  EXPECT_EQ(GaugeOf(3).Position, 64);
  // Result 0xE2 is a failed chip: the NG count rises and the gauge turns red. Each result prints
  // its line followed by the running OK and NG totals.
  messages.ReportProgress(3, test::ProgressPayload(0xF0, 0xE2, 0, 0));
  EXPECT_EQ(test::AllLines(view.memo),
            (std::vector<std::string>{
                ChannelLine(3, "Progrmming Completed : Successed !"),
                ChannelLine(3, "OK=1, NG=0."),
                ChannelLine(3, "Progrmming Completed : Failed : Error=0xE2!"),
                ChannelLine(3, "OK=1, NG=1."),
            }));
  EXPECT_EQ(GaugeOf(3).Colour, GaugeColour::Red);
  EXPECT_EQ(channels.At(3).OkCount, 1u);
  EXPECT_EQ(channels.At(3).NgCount, 1u);
  // Progress does not end an operation the host runs.
  EXPECT_TRUE(channels.At(3).ChannelBusy);
  EXPECT_EQ(channels.At(3).OpState, 0x07);
}

TEST_F(MessagesTest, ProgressWithABadHeaderSumOrTooShortChangesNothing) {
  Bytes badSum = test::ProgressPayload(0xF0, 0x06, 0, 0);
  badSum[7] = static_cast<std::uint8_t>(badSum[7] + 1);  // bytes 0..7 now sum to 1
  const Bytes good = test::ProgressPayload(0x10, 0, 0, 0);
  // Seven bytes is one short of the eight-byte header whose sum is checked.
  const Bytes tooShort(good.begin(), good.begin() + 7);
  view.gauges.SetRange(5, 33, 77);
  // Neither frame may write a line, count a chip or move the gauge off 33.
  for (const Bytes& frame : {badSum, tooShort}) messages.ReportProgress(5, frame);
  EXPECT_EQ(view.memo.Size(), 0u);
  EXPECT_EQ(channels.At(5).OkCount, 0u);
  EXPECT_EQ(GaugeOf(5).Position, 33);
}

}  // namespace
}  // namespace px800::link

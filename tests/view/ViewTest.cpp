/*
 * Checks the view models the window draws from: the formats of the info pane's lines and how a
 * channel line is split back, the pane's notices and its limit on kept lines, the gauges'
 * clamping, the info panel's caption, spin edits' ranges and the hex view's address lookup. Each
 * model tells listeners through a Signal, and the tests count those notices to show that a change
 * is announced once and a repeated value not at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeClock.hpp"
#include "support/PaneLines.hpp"
#include "view/Presentation.hpp"

namespace px800::view {
namespace {

// The first line is logged before clock.time is set, so its time is the clock's starting one;
// channel lines carry no time, and an empty message still gets the full prefix.
TEST(Logger, LineFormats) {
  test::FakeClock clock;
  Presentation view(clock);
  view.log.LogLine("Hello PX800LTR User! ------ ");
  clock.time = {2026, 12, 12, 23, 59, 0};
  view.log.LogLine("x");
  view.log.LogChannelLine("操作成功！", 10);
  view.log.LogChannelLine("", 1);
  EXPECT_EQ(test::AllLines(view.memo), (std::vector<std::string>{
                                           "> 09:05:07 Hello PX800LTR User! ------ ",
                                           "> 23:59:00 x",
                                           " 编程器 10 : 操作成功！",
                                           " 编程器 1 : ",
                                       }));
}

TEST(Logger, ChannelLinesSplitBack) {
  const auto ten = SplitChannelLine(" 编程器 10 : 操作成功！");
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->first, 10);
  EXPECT_EQ(ten->second, "操作成功！");
  EXPECT_EQ(SplitChannelLine(" 编程器 1 : ")->second, "");
  // A time-stamped line is not a channel line, and channel 11 is refused, as the gauges refuse 0
  // and 11 below.
  EXPECT_FALSE(SplitChannelLine("> 09:05:07 x"));
  EXPECT_FALSE(SplitChannelLine(" 编程器 11 : x"));
}

TEST(InfoMemo, NotifiesAppendAndClear) {
  InfoMemo memo;
  std::vector<std::string> seen;
  // The listener reads memo.Lines() at change.Index, which works only because Append notifies
  // after the line is stored; after Disconnect, "c" is still appended but nobody hears of it.
  const int id = memo.Changed.Connect([&](const InfoMemo::Change& change) {
    seen.push_back(change.What == InfoMemo::Change::Kind::Cleared
                       ? "clear"
                       : std::to_string(change.Index) + ":" + memo.Lines()[change.Index]);
  });
  memo.Append("a");
  memo.Append("b");
  memo.Clear();
  memo.Changed.Disconnect(id);
  memo.Append("c");
  EXPECT_EQ(seen, (std::vector<std::string>{"0:a", "1:b", "clear"}));
  EXPECT_EQ(memo.Last(), "c");
}

// A pane fed for days keeps its last lines: the oldest leaves the front, told first, and the
// appended line's index still points at it.
TEST(InfoMemo, KeepsItsLastLinesAndTellsWhichLeave) {
  // A limit of 3: the fourth and fifth appends push out "a" and "b", yet each appended line is
  // still found at its notified index, as DroppedCount rises to 2 and Clear sets it back to 0.
  InfoMemo memo(3);
  std::vector<std::string> dropped, appended;
  memo.Dropped.Connect([&](const std::string& line) { dropped.push_back(line); });
  memo.Changed.Connect([&](const InfoMemo::Change& change) {
    if (change.What == InfoMemo::Change::Kind::Appended)
      appended.push_back(memo.Lines()[change.Index]);
  });
  for (const char* line : {"a", "b", "c", "d", "e"}) memo.Append(line);
  EXPECT_EQ(test::AllLines(memo), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(dropped, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(appended, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(memo.DroppedCount(), 2u);
  memo.Clear();
  EXPECT_EQ(memo.DroppedCount(), 0u);
  EXPECT_EQ(memo.Size(), 0u);
}

TEST(Gauges, KeepPositionWithinTheRangeAndNotifyChanges) {
  Gauges gauges;
  std::vector<int> changed;
  gauges.Changed.Connect([&](int channel) { changed.push_back(channel); });
  // An unset gauge has a maximum of 100.
  EXPECT_EQ(gauges.At(1).Maximum, 100);

  struct Case {
    int position, maximum;
    int expectPosition, expectMaximum, percent;
  };
  // Position is held within 0 to maximum: 66 of 64 becomes 64 (100 %), -3 becomes 0, and a maximum
  // of 0 forces position 0 and 0 % with no division; 2 of 4 is 50 %.
  const Case cases[] = {
      {2, 4, 2, 4, 50},
      {66, 64, 64, 64, 100},  // counted past the end: a full bar
      {-3, 10, 0, 10, 0},
      {5, 0, 0, 0, 0},  // an empty range shows 0 %
  };
  for (const Case& c : cases) {
    gauges.SetRange(7, c.position, c.maximum);
    EXPECT_EQ(gauges.At(7).Position, c.expectPosition);
    EXPECT_EQ(gauges.At(7).Maximum, c.expectMaximum);
    EXPECT_EQ(gauges.At(7).Percent(), c.percent);
  }
  gauges.SetRange(7, 0, 0);  // no change, no notice
  gauges.SetColour(2, GaugeColour::Red);
  gauges.SetVisible(10, true);
  // Each of the four SetRange calls changed the state, so each notified; the repeated 0/0 did not,
  // and colour and visibility added one notice each.
  EXPECT_EQ(changed, (std::vector<int>{7, 7, 7, 7, 2, 10}));
  EXPECT_THROW(gauges.At(0), std::out_of_range);
  EXPECT_THROW(gauges.SetPosition(11, 1), std::out_of_range);
}

TEST(InfoPanel, StartsUnknownAndNotifiesNewCaptions) {
  InfoPanel panel;
  int notices = 0;
  panel.Changed.Connect([&] { ++notices; });
  // A caption set twice to the same text notifies once.
  EXPECT_EQ(panel.Caption(), "Device = ??????");
  panel.SetCaption("未找到设备！");
  panel.SetCaption("未找到设备！");
  EXPECT_EQ(panel.Caption(), "未找到设备！");
  EXPECT_EQ(notices, 1);
}

// The first listener removes itself inside Emit(1), yet the second still gets 1 (pushing 10);
// Emit(2) reaches only the second (pushing 20).
TEST(Signal, ListenerMayDisconnectItselfWhileNotified) {
  Signal<int> signal;
  std::vector<int> calls;
  int first = 0;
  first = signal.Connect([&](int v) {
    calls.push_back(v);
    signal.Disconnect(first);
  });
  signal.Connect([&](int v) { calls.push_back(10 * v); });
  signal.Emit(1);
  signal.Emit(2);
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 20}));
}

// Spin edits take what is typed or given within their range; other controls have none.
TEST(Controls, SpinEditsClampToTheirRange) {
  // A pointer to member picks which spin edit of a fresh MainControls each case uses.
  struct Case {
    Control MainControls::*control;
    std::int64_t start, given, taken;
  };
  const Case cases[] = {
      {&MainControls::SpinEditIn, 510, 100, 300},    {&MainControls::SpinEditIn, 510, 9000, 1500},
      {&MainControls::SpinEditOut, 510, 2000, 2000}, {&MainControls::SpinEditNum, 0, -5, 0},
      {&MainControls::SpinEditRTM, 500, 1230, 1230}, {&MainControls::SpinEditVddTim, 100, 5, 10}};
  for (const Case& k : cases) {
    MainControls c;
    Control& spin = c.*k.control;
    EXPECT_EQ(spin.Value(), k.start);
    int changes = 0;
    spin.Changed.Connect([&] { ++changes; });
    spin.SetValue(k.given);
    EXPECT_EQ(spin.Value(), k.taken);
    spin.SetValue(k.given);
    // The second SetValue gives the same clamped value and no notice; the first notifies only when
    // the taken value differs from the start, so SpinEditNum's -5, clamped to its start 0, tells
    // nobody.
    EXPECT_EQ(changes, k.taken != k.start ? 1 : 0);  // an unchanged value tells nobody
  }
  // A plain Control has no range and keeps -7.
  Control plain;
  plain.SetValue(-7);
  EXPECT_EQ(plain.Value(), -7);
  EXPECT_EQ(MainControls{}.SpinEditIn.State().Step, 30);
}

// "Go to address": the row that shows an address, for rows 16 bytes apart from the first.
TEST(HexView, RowOfAnAddress) {
  HexView view;
  // With no rows shown, no address has a row.
  EXPECT_FALSE(view.RowOf(0));
  view.Show(4, [](std::size_t r) {
    HexView::RowBytes row;
    row.Address = 0x08000010 + static_cast<std::uint32_t>(16 * r);
    return row;
  });
  // Rows cover 16 addresses each from 0x08000010: 0x0800004F is the last of row 3, while
  // 0x08000050 would be a fifth row and 0x0800000F lies before the first.
  const std::pair<std::uint32_t, std::optional<std::size_t>> cases[] = {
      {0x08000010, 0}, {0x0800001F, 0}, {0x08000020, 1}, {0x0800004F, 3},
      {0x08000050, std::nullopt}, {0x0800000F, std::nullopt}, {0, std::nullopt}};
  for (const auto& [address, row] : cases) EXPECT_EQ(view.RowOf(address), row) << address;
}

}  // namespace
}  // namespace px800::view

/*
 * Identification replies are built by hand and passed through a Receiver whose link-mode handler
 * forwards each frame's channel and length to Identification. Each reply has one of three
 * outcomes: the unit is linked, it is sent to an upgrade through StartUpgrade, or it is refused
 * with a memo line and an info caption. The fixture swaps StartUpgrade for a recorder of channel
 * numbers, so upgrades are seen without running one. MinFirmwareVersion is set before a reply
 * arrives, because the choice between linking and upgrading compares against it.
 */
#include "link/Identification.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/Receiver.hpp"
#include "support/FakeClock.hpp"
#include "support/Frames.hpp"
#include "support/PaneLines.hpp"

namespace px800::link {
namespace {

using test::Bytes;

// An identification reply: its header, a length N that covers the text and its zero, and
// the text from offset 28. claimed overrides N.
Bytes IdentReply(std::string_view text, int claimed = -1) {
  // Bytes 0 to 2 mark the reply kind, and the length goes low byte first at offsets 6 and 7.
  // "PX800LTR V2.10" has 14 characters and is stored as 14, 0; the text follows at offset 28, then
  // a zero and two trailing bytes.
  Bytes frame(28, 0);
  frame[0] = 0xA3;
  frame[1] = 0xA5;
  frame[2] = 0x35;
  // A claimed length is cast to 16 bits, so a value above 65535 would wrap; the tests use 0 and
  // 4000.
  const auto n = static_cast<std::uint16_t>(claimed >= 0 ? claimed : static_cast<int>(text.size()));
  frame[6] = static_cast<std::uint8_t>(n);
  frame[7] = static_cast<std::uint8_t>(n >> 8);
  frame.insert(frame.end(), text.begin(), text.end());
  frame.push_back(0);
  frame.push_back(0x12);  // a check value the link mode does not look at
  frame.push_back(0x34);
  return frame;
}

FirmwareVersion Version(std::string_view text) {
  FirmwareVersion v{};
  // Text longer than the array is cut with no zero after it, and shorter text leaves the remaining
  // bytes zero from the value-initialised array.
  std::memcpy(v.data(), text.data(), std::min(text.size(), v.size()));
  return v;
}

class IdentificationTest : public ::testing::Test {
 protected:
  IdentificationTest() {
    // The Receiver calls this for frames on channels that are not linked, passing only the channel
    // number and the frame length.
    receiver.SetLinkHandler([this](int n, std::size_t length) { ident.LinkHandler(n, length); });
    ident.StartUpgrade = [this](int n) { upgrades.push_back(n); };
  }
  void Receive(int channel, const Bytes& payload) {
    receiver.ReceiveData(channel, test::UnitWire(payload));
  }

  test::FakeClock clock;
  // Members are built in declaration order, so the clock comes before the view, and channels and
  // view come before the Messages and Identification that take them.
  view::Presentation view{clock};
  Channels channels;
  Messages messages{channels, view};
  Identification ident{channels, messages, view};
  Receiver receiver{channels};
  std::vector<int> upgrades;
};

TEST_F(IdentificationTest, Outcomes) {
  enum Outcome { kAccepted, kUpgrade, kRefused };
  struct Case {
    const char* name;
    Bytes reply;
    const char* minimum;
    Outcome outcome;
  };
  // "V10.0" sorts before "V9.0" as text because '1' is below '9', so an upgrade is asked for. A V
  // straight after '-' is not taken as a version word, and with no version word any set minimum
  // forces an upgrade. A PX800XXX name upgrades whatever its version.
  const Case cases[] = {
      {"newer", IdentReply("PX800LTR V2.10,2026"), "V2.05", kAccepted},
      {"older", IdentReply("PX800LTR V2.10,2026"), "V2.20", kUpgrade},
      {"no minimum", IdentReply("PX800LTR V2.10,2026"), "", kAccepted},
      {"equal", IdentReply("PX800LTR V2.10 build"), "V2.10", kAccepted},
      {"compared as text", IdentReply("PX800LTR V10.0"), "V9.0", kUpgrade},
      {"no version word", IdentReply("PX800LTR"), "V1.00", kUpgrade},
      {"no version word, no minimum", IdentReply("PX800LTR"), "", kAccepted},
      {"V not after a blank", IdentReply("PX800LTR-V3.00"), "V1.00", kUpgrade},
      {"loader, whatever its version", IdentReply("PX800XXX V9.99"), "", kUpgrade},
      {"another product", IdentReply("PX700LTR V2.10"), "", kRefused},
      {"too short a name", IdentReply("PX800"), "", kRefused},
      {"zero length", IdentReply("PX800LTR V2.10", 0), "", kRefused},
      {"not an identification reply", test::ReplyPayload(0x93, Bytes(40, 'P')), "", kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Channel 4, the memo and the upgrade record are reset so each case is judged alone, and
    // OpState 0x00 lets an accepted case show the change to kOpIdle.
    channels.At(4) = Channel{};
    channels.At(4).OpState = 0x00;
    view.memo.Clear();
    upgrades.clear();
    ident.MinFirmwareVersion = Version(c.minimum);
    const int linkedBefore = ident.LinkedCount;
    Receive(4, c.reply);
    EXPECT_EQ(channels.At(4).LinkConnected, c.outcome == kAccepted);
    EXPECT_EQ(upgrades, c.outcome == kUpgrade ? std::vector<int>{4} : std::vector<int>{});
    // In these cases LinkedCount grows by one on acceptance and stays put on an upgrade or a
    // refusal.
    EXPECT_EQ(ident.LinkedCount, linkedBefore + (c.outcome == kAccepted ? 1 : 0));
    if (c.outcome == kAccepted) {
      EXPECT_EQ(channels.At(4).OpState, kOpIdle);
      EXPECT_EQ(channels.At(4).RxTimeout, 500);
    }
    if (c.outcome == kRefused) {
      EXPECT_EQ(test::AllLines(view.memo), std::vector<std::string>{" 编程器 4 : 未找到设备!"});
      EXPECT_EQ(view.infoPanel.Caption(), "未找到设备！");
    }
    if (c.outcome == kUpgrade) {
      EXPECT_TRUE(view.memo.Lines().empty());
    }
  }
}

TEST_F(IdentificationTest, AcceptedUnitsShowTheirText) {
  Receive(1, IdentReply("PX800LTR V2.10,first"));
  // The text stops at the 0x01 byte, so "hidden" appears in no line, and IdentText and the caption
  // follow the latest accepted unit.
  Receive(2, IdentReply("PX800LTR V2.11,second\x01hidden"));
  EXPECT_EQ(test::AllLines(view.memo),
            (std::vector<std::string>{" 编程器 1 : 找到设备：PX800LTR V2.10,first!",
                                      " 编程器 2 : 找到设备：PX800LTR V2.11,second!"}));
  EXPECT_EQ(view.infoPanel.Caption(), "PX800LTR V2.11,second");
  EXPECT_EQ(ident.IdentText, "PX800LTR V2.11,second");
  EXPECT_EQ(ident.LinkedCount, 2);
}

// The length may claim more text than the reply holds: nothing past the frame is read, and
// what is missing counts as zero bytes.
TEST_F(IdentificationTest, LengthBeyondTheFrame) {
  ident.MinFirmwareVersion = Version("V2.05");
  // The claimed 4000 bytes reach far past the frame, yet the unit is accepted and its text is
  // intact.
  Receive(5, IdentReply("PX800LTR V2.10", 4000));
  EXPECT_TRUE(channels.At(5).LinkConnected);
  EXPECT_EQ(ident.IdentText, "PX800LTR V2.10");
}

TEST_F(IdentificationTest, ProgressInLinkModeAndFramesToIgnore) {
  // In link mode, a progress frame still writes its stage line, while an unknown reply kind and an
  // undecodable frame leave no line, no link and no upgrade.
  Receive(6, test::ProgressPayload(0x10, 0, 0, 0));
  Receive(6, test::ReplyPayload(0xFA, {1, 2, 3}));
  receiver.ReceiveData(6, Bytes{0xC0, 1, 2, 3, 0xDB, 0x41, 0xC0});  // cannot be decoded
  EXPECT_EQ(test::AllLines(view.memo),
            std::vector<std::string>{" 编程器 6 : Initial Programming Interface ...."});
  EXPECT_FALSE(channels.At(6).LinkConnected);
  EXPECT_TRUE(upgrades.empty());
}

}  // namespace
}  // namespace px800::link

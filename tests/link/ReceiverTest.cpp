/*
 * Receiver takes raw bytes per channel, keeps any unfinished frame in that channel's RxBuf and
 * RxLen, and hands each complete 0xC0-delimited frame to one of two handlers. The handler is
 * chosen by the channel's LinkConnected at the moment each frame is handed over, and the frame is
 * found in RxFrame with the length passed. The fixture records every call with a copy of the frame
 * and can run onFrame inside the handler, so a test can change channel state mid-delivery. The
 * cases cover splitting, leftovers, overflow, separate channels and deliveries that arrive while a
 * handler runs.
 */
#include "link/Receiver.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/Frames.hpp"

namespace px800::link {
namespace {

using test::Bytes;
using test::Concat;

struct Received {
  int channel;
  bool connected;  // which mode handler got it
  Bytes frame;
  bool operator==(const Received&) const = default;
};

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() {
    receiver.SetLinkHandler([this](int n, std::size_t length) { Record(n, false, length); });
    receiver.SetResponseHandler([this](int n, std::size_t length) { Record(n, true, length); });
  }

  // The frame is copied before onFrame runs, so the record holds what was handed over even if
  // onFrame then changes the channel.
  void Record(int n, bool connected, std::size_t length) {
    const auto& raw = channels.At(n).RxFrame;
    received.push_back({n, connected, Bytes(raw.begin(), raw.begin() + length)});
    if (onFrame) onFrame(n);
  }

  Bytes Kept(int n) const {
    const Channel& ch = channels.At(n);
    // These are the bytes still waiting for a frame to finish: the first RxLen bytes of RxBuf.
    return Bytes(ch.RxBuf.begin(), ch.RxBuf.begin() + ch.RxLen);
  }

  std::vector<Bytes> Frames() const {
    std::vector<Bytes> frames;
    for (const auto& r : received) frames.push_back(r.frame);
    return frames;
  }

  Channels channels;
  Receiver receiver{channels};
  std::vector<Received> received;
  std::function<void(int)> onFrame;
};

// One table, fed three ways: as the deliveries given, all at once, and a byte at a time.
// The frames must come out the same; the bytes kept must match when fed as given.
TEST_F(ReceiverTest, FramesAndWhatIsKept) {
  const Bytes a = test::UnitWire(test::ReplyPayload(0x93, {0x00}));
  // Its payload is 40 bytes equal to the delimiter, yet it must come out as one frame, so its wire
  // form cannot carry them as bare delimiters.
  const Bytes b = test::UnitWire(test::ReplyPayload(0x9B, Bytes(40, 0xC0)));
  const Bytes c = test::UnitWire(test::ReplyPayload(0x95, {0x06}));
  // The first 7 bytes of c form an unfinished frame that must be left in the buffer.
  const Bytes halfC(c.begin(), c.begin() + 7);
  struct Case {
    const char* name;
    std::vector<Bytes> deliveries;
    std::vector<Bytes> frames;
    Bytes kept;
  };
  // Bytes before a frame that completes are dropped with it, while bytes after the last complete
  // frame stay, garbage included, until more arrive. A 0xC0 directly after a start 0xC0 counts as
  // one start, so the frame holds a single leading delimiter.
  const Case cases[] = {
      {"one frame", {a}, {a}, {}},
      {"split over three deliveries",
       {Bytes(a.begin(), a.begin() + 3), Bytes(a.begin() + 3, a.end() - 1), {a.back()}},
       {a},
       {}},
      {"two frames and a half", {Concat({a, b, halfC})}, {a, b}, halfC},
      {"garbage before a frame", {{0x01, 0x02, 0xFF}, a}, {a}, {}},
      {"bytes without a delimiter are kept", {{0x01, 0x02, 0x03}}, {}, {0x01, 0x02, 0x03}},
      {"doubled start delimiter", {{0xC0, 0xC0, 'A', 'B', 0xC0}}, {{0xC0, 'A', 'B', 0xC0}}, {}},
      {"garbage before an unfinished frame stays",
       {Concat({a, {0x55}, halfC})},
       {a},
       Concat({{0x55}, halfC})},
      {"a lone delimiter waits", {{0xC0}}, {}, {0xC0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Bytes all;
    for (const Bytes& d : tc.deliveries) all.insert(all.end(), d.begin(), d.end());

    for (int way = 0; way < 3; ++way) {
      const int n = 1 + way * 4;  // a fresh channel for each way: 1, 5, 9
      received.clear();
      if (way == 0) {
        for (const Bytes& d : tc.deliveries) receiver.ReceiveData(n, d);
        EXPECT_EQ(Kept(n), tc.kept);
      } else if (way == 1) {
        receiver.ReceiveData(n, all);
      } else {
        for (std::uint8_t byte : all) receiver.ReceiveData(n, Bytes{byte});
      }
      EXPECT_EQ(Frames(), tc.frames) << "way " << way;
      // RxTimeout is 1000 once any byte has arrived and stays 0 when nothing arrived.
      EXPECT_EQ(channels.At(n).RxTimeout, all.empty() ? 0 : 1000);
    }
    // The three channels are reset so the next case starts with empty buffers and a zero timeout.
    for (int n : {1, 5, 9}) channels.At(n) = Channel{};
  }
}

TEST_F(ReceiverTest, FrameSplitOverThreeDeliveriesIsExtractedOnceOnTheThird) {
  const Bytes a = test::UnitWire(test::ReplyPayload(0x9B, Bytes(100, 0x42)));
  receiver.ReceiveData(4, Bytes(a.begin(), a.begin() + 30));
  receiver.ReceiveData(4, Bytes(a.begin() + 30, a.begin() + 60));
  // Nothing is handed over until the closing bytes arrive in the third delivery, and then the
  // frame comes out once, whole.
  EXPECT_TRUE(received.empty());
  receiver.ReceiveData(4, Bytes(a.begin() + 60, a.end()));
  EXPECT_EQ(received, (std::vector<Received>{{4, false, a}}));
}

TEST_F(ReceiverTest, EveryChannelHasItsOwnBuffer) {
  // Each channel first gets an unfinished frame, then, in reverse order, its own number and a
  // closing 0xC0. Every frame must hold its own channel's byte, which shows no buffer is shared,
  // and frames come out in the order the channels completed them.
  for (int n = 1; n <= kChannelCount; ++n) receiver.ReceiveData(n, Bytes{0xC0, 0xC0, 'A'});
  for (int n = kChannelCount; n >= 1; --n)
    receiver.ReceiveData(n, Bytes{static_cast<std::uint8_t>(n), 0xC0});
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kChannelCount));
  for (int i = 0; i < kChannelCount; ++i) {
    const int n = kChannelCount - i;
    EXPECT_EQ(received[i], (Received{n, false, {0xC0, 'A', static_cast<std::uint8_t>(n), 0xC0}}));
  }
  // Channel 11 throws std::out_of_range.
  EXPECT_THROW(receiver.ReceiveData(11, Bytes{0xC0}), std::out_of_range);
}

TEST_F(ReceiverTest, ModeIsReadAgainForEveryFrame) {
  const Bytes ident = test::UnitWire(test::ReplyPayload(0xA3, {1, 2, 3}));
  const Bytes reply = test::UnitWire(test::ReplyPayload(0x93, {0x00}));
  // onFrame links the channel inside the first handler call, so the second frame of the same
  // delivery goes to the response handler.
  onFrame = [this](int n) { channels.At(n).LinkConnected = true; };
  receiver.ReceiveData(2, Concat({ident, reply}));
  EXPECT_EQ(received, (std::vector<Received>{{2, false, ident}, {2, true, reply}}));
}

// Garbage on a line must never corrupt memory or stall the channel: an unfinished frame
// that cannot fit is dropped and counted, and the frames after it still arrive.
TEST_F(ReceiverTest, OverflowDropsTheUnfinishedFrameAndGoesOn) {
  const Bytes good = test::UnitWire(test::ReplyPayload(0x93, {0x00}));
  // A start delimiter followed by kRxCapacity + 500 bytes with no end can never fit the channel
  // buffer.
  const Bytes endless = Concat({{0xC0}, Bytes(kRxCapacity + 500, 0x33)});
  struct Case {
    const char* name;
    std::vector<Bytes> deliveries;
    std::uint32_t dropped;
  };
  // An endless frame counts one drop whether it arrives whole or split at byte 5000. Data without
  // any delimiter counts one drop per buffer's worth, so 3 * kRxCapacity bytes give 3.
  const Case cases[] = {
      {"oversized frame, then a frame, in one delivery", {Concat({endless, {0xC0}, good})}, 1},
      {"oversized frame in small deliveries",
       {Bytes(endless.begin(), endless.begin() + 5000),
        Bytes(endless.begin() + 5000, endless.end()), Concat({{0xC0}, good})},
       1},
      {"garbage without delimiters", {Bytes(3 * kRxCapacity, 0x44), good}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    channels.At(3) = Channel{};
    for (const Bytes& d : c.deliveries) receiver.ReceiveData(3, d);
    EXPECT_EQ(channels.At(3).RxDropped, c.dropped);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().frame, good);
    // After the good frame, no bytes are left waiting.
    EXPECT_EQ(channels.At(3).RxLen, 0);
  }
}

TEST_F(ReceiverTest, LargestReplyFullyEscapedFitsEvenAfterGarbage) {
  // 4096 payload bytes of 0xDB make a frame of over 8200 bytes on the wire, as the assert
  // requires. Even after 3000 garbage bytes, and fed in 2048-byte pieces, it must arrive whole
  // with no drop counted.
  const Bytes largest = test::UnitWire(test::ReplyPayload(0x9B, Bytes(4096, 0xDB)));
  ASSERT_GT(largest.size(), 8200u);
  const Bytes garbage(3000, 0x12);
  receiver.ReceiveData(6, garbage);
  for (std::size_t at = 0; at < largest.size(); at += 2048) {
    const std::size_t end = std::min(at + 2048, largest.size());
    receiver.ReceiveData(6, Bytes(largest.begin() + at, largest.begin() + end));
  }
  EXPECT_EQ(Frames(), std::vector<Bytes>{largest});
  EXPECT_EQ(channels.At(6).RxDropped, 0u);
}

// A handler that waits for the operator lets receive events through; one for the same
// channel is queued and handled after the frame in hand, in order.
TEST_F(ReceiverTest, DeliveryDuringAHandlerComesAfterIt) {
  const Bytes a = test::UnitWire(test::ReplyPayload(0x93, {0x00}));
  const Bytes b = test::UnitWire(test::ReplyPayload(0x93, {0x15}));
  const Bytes c = test::UnitWire(test::ReplyPayload(0x93, {0x25}));
  bool nested = false;
  // During the first handler call, c is delivered to the same channel; received still holds only a
  // when that call returns, so c waits rather than being handled inside the handler.
  onFrame = [&](int n) {
    if (nested) return;
    nested = true;
    receiver.ReceiveData(n, c);
    EXPECT_EQ(received.size(), 1u);
  };
  receiver.ReceiveData(7, Concat({a, b}));
  // c comes after b, which was already in hand, and RxHandling is false again at the end.
  EXPECT_EQ(Frames(), (std::vector<Bytes>{a, b, c}));
  EXPECT_FALSE(channels.At(7).RxHandling);
}

TEST_F(ReceiverTest, HandlerThatEmptiesTheBufferDiscardsTheRestOfTheDelivery) {
  const Bytes a = test::UnitWire(test::ReplyPayload(0x93, {0x00}));
  const Bytes b = test::UnitWire(test::ReplyPayload(0x93, {0x15}));
  // A handler that sets RxLen to 0 ends the delivery: b and the 100 trailing bytes are discarded,
  // not kept.
  onFrame = [this](int n) { channels.At(n).RxLen = 0; };
  receiver.ReceiveData(8, Concat({a, b, Bytes(100, 0x01)}));
  EXPECT_EQ(Frames(), std::vector<Bytes>{a});
  EXPECT_EQ(channels.At(8).RxLen, 0);
  onFrame = nullptr;
  // The channel still works afterwards, and a fresh delivery of b comes out as a frame.
  receiver.ReceiveData(8, b);
  EXPECT_EQ(Frames(), (std::vector<Bytes>{a, b}));
}

}  // namespace
}  // namespace px800::link

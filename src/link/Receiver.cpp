#include "link/Receiver.hpp"

#include <algorithm>
#include <cstring>

namespace px800::link {

using namespace wire;

namespace {

// Every delivery restarts the channel's reply time-out.
constexpr std::uint16_t kRxTimeoutOnReceive = 1000;

const std::uint8_t* FindEnd(const std::uint8_t* from, std::size_t count) {
  return static_cast<const std::uint8_t*>(std::memchr(from, kFrameEnd, count));
}

// RxBuf is full and holds no complete frame. Bytes before the unfinished frame's opening
// 0xC0 can never be part of a frame: drop them. If the unfinished frame itself fills the
// buffer it is longer than any reply: drop it and count it.
void MakeRoom(Channel& channel) {
  std::uint8_t* begin = channel.RxBuf.data();
  const std::uint8_t* start = FindEnd(begin, channel.RxLen);
  if (start != nullptr && start != begin) {
    const auto skipped = static_cast<std::size_t>(start - begin);
    std::memmove(begin, start, channel.RxLen - skipped);
    channel.RxLen = static_cast<std::uint16_t>(channel.RxLen - skipped);
    return;
  }
  channel.RxLen = 0;
  ++channel.RxDropped;
}

}  // namespace

bool ExtractFrame(Channel& channel, std::size_t& position, std::size_t& frameLength) {
  frameLength = 0;
  const std::uint8_t* buf = channel.RxBuf.data();
  const std::size_t length = channel.RxLen;
  while (position < length) {
    const std::uint8_t* start = FindEnd(buf + position, length - position);
    if (start == nullptr) break;
    position = static_cast<std::size_t>(start - buf) + 1;
    if (position < length && buf[position] == kFrameEnd) continue;  // the second one opens
    const std::uint8_t* end = FindEnd(buf + position, length - position);
    if (end == nullptr) break;
    frameLength = static_cast<std::size_t>(end - start) + 1;
    std::memcpy(channel.RxFrame.data(), start, frameLength);
    position = static_cast<std::size_t>(end - buf) + 1;
    return true;
  }
  position = length;
  return false;
}

std::uint8_t DecodeRxFrame(Channel& channel, std::size_t frameLength,
                           std::span<const std::uint8_t>& frame) {
  std::size_t rawLength = frameLength;
  std::size_t length = 0;
  const std::uint8_t result = DecodeFrame(std::span(channel.RxFrame).first(frameLength), rawLength,
                                          channel.TxFrame, length);
  frame = std::span<const std::uint8_t>(channel.TxFrame).first(length);
  return result;
}

void Receiver::ReceiveData(int number, std::span<const std::uint8_t> bytes) {
  Channel& channel = channels_.At(number);
  channel.RxTimeout =
      channel.ChannelBusy && channel.ReplyWait != 0 ? channel.ReplyWait : kRxTimeoutOnReceive;
  if (channel.RxHandling) {
    if (!channel.RxPending.empty() && channel.RxPending.size() + bytes.size() > kRxCapacity) {
      channel.RxPending.clear();
      ++channel.RxDropped;
    }
    channel.RxPending.insert(channel.RxPending.end(), bytes.begin(), bytes.end());
    return;
  }

  struct HandlingScope {
    Channel& channel;
    explicit HandlingScope(Channel& c) : channel(c) { channel.RxHandling = true; }
    ~HandlingScope() { channel.RxHandling = false; }
    HandlingScope(const HandlingScope&) = delete;
    HandlingScope& operator=(const HandlingScope&) = delete;
  } scope(channel);

  Deliver(number, channel, bytes);
  while (!channel.RxPending.empty()) {
    std::vector<std::uint8_t> next;
    next.swap(channel.RxPending);
    Deliver(number, channel, next);
  }
}

void Receiver::Deliver(int number, Channel& channel, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (channel.RxLen == kRxCapacity) MakeRoom(channel);
    const std::size_t count = std::min(kRxCapacity - channel.RxLen, bytes.size());
    std::memcpy(channel.RxBuf.data() + channel.RxLen, bytes.data(), count);
    channel.RxLen = static_cast<std::uint16_t>(channel.RxLen + count);
    bytes = bytes.subspan(count);

    const std::uint16_t filled = channel.RxLen;
    std::size_t position = 0;
    std::size_t start = 0;
    std::size_t frameLength = 0;
    for (;;) {
      start = position;
      if (!ExtractFrame(channel, position, frameLength)) break;
      Dispatch(number, channel, frameLength);
      // A handler that empties the buffer starts the channel afresh (a new search or
      // upgrade): what it had received before, the rest of this block included, is stale.
      if (channel.RxLen != filled) return;
    }
    // Keep the unfinished rest from where the last scan began; the scan skips again
    // whatever lies before its opening 0xC0.
    const std::size_t kept = channel.RxLen - start;
    if (kept > 0 && start > 0)
      std::memmove(channel.RxBuf.data(), channel.RxBuf.data() + start, kept);
    channel.RxLen = static_cast<std::uint16_t>(kept);
  }
}

void Receiver::Dispatch(int number, const Channel& channel, std::size_t frameLength) {
  const FrameHandler& handler = channel.LinkConnected ? responseHandler_ : linkHandler_;
  if (handler) handler(number, frameLength);
}

}  // namespace px800::link

// Arbitrary deliveries on arbitrary channels through the receive path, with the decoding,
// reply checking and progress handling that stand behind it in both modes.
//
// Input: a sequence of records [control][count][bytes...]. The control byte picks the
// channel (control % 16 % 10 + 1). Without its top bit, the record delivers the next count
// bytes; with it, the next byte repeated count x 64 times, so that short inputs can fill
// and overflow the buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/Identification.hpp"
#include "link/Messages.hpp"
#include "link/Receiver.hpp"
#include "link/ResultCodes.hpp"
#include "wire/FrameCodec.hpp"

namespace {

using namespace px800;

class NoonClock : public view::Clock {
 public:
  view::LocalTime Now() const override { return {2026, 1, 1, 12, 0, 0}; }
  std::int64_t SteadyMillis() const override { return 0; }
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const NoonClock clock;
  view::Presentation view(clock);
  link::Channels channels;
  link::Messages messages(channels, view);
  link::Receiver receiver(channels);
  int nesting = 0;

  const auto handle = [&](int n, std::size_t frameLength, bool connected) {
    link::Channel& ch = channels.At(n);
    Check(frameLength >= 2 && frameLength <= link::kRxCapacity);
    Check(ch.RxFrame[0] == wire::kFrameEnd && ch.RxFrame[frameLength - 1] == wire::kFrameEnd);
    std::span<const std::uint8_t> frame;
    const std::uint8_t decoded = link::DecodeRxFrame(ch, frameLength, frame);
    Check(frame.size() <= ch.TxFrame.size());
    if (decoded != wire::kResultOk) {
      if (connected) messages.ReportResult(decoded, n);
      return;
    }
    if (frame[0] == 0xFD) {
      messages.ReportProgress(n, frame);
      return;
    }
    switch (frame[1]) {
      case 0xEE:  // as a new search would: start the channel afresh
        ch.RxLen = 0;
        return;
      case 0xEF:  // as a handler waiting for the operator would: let a delivery through
        if (nesting++ < 2) receiver.ReceiveData(n, frame);
        --nesting;
        return;
      default:
        break;
    }
    if (!connected) {
      // Identification replies: the text rules read only inside the frame.
      std::string text;
      const link::FirmwareVersion minimum{'V', '2', '.', '0', '5'};
      const auto result = link::CheckDeviceReply(frame, "PX800LTR", minimum, text, 28);
      Check(text.size() <= 127 && (result == link::DeviceCheck::Accepted || text.empty()));
      link::CheckUpgradeName(frame, "PX800XXX", 28);
      ch.LinkConnected = frame[0] == 0xA3;
      return;
    }
    messages.StartGauge(500, static_cast<std::uint16_t>(frame[2]), frame[3] & 1, n);
    messages.ReportResult(wire::CheckReplyFrame(frame), n);
  };
  receiver.SetLinkHandler([&](int n, std::size_t length) { handle(n, length, false); });
  receiver.SetResponseHandler([&](int n, std::size_t length) { handle(n, length, true); });

  std::vector<std::uint8_t> run;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t control = data[at];
    std::size_t count = data[at + 1];
    const int channel = control % 16 % kChannelCount + 1;
    at += 2;
    if (control & 0x80) {
      if (at == size) break;
      run.assign(count * 64, data[at++]);
      receiver.ReceiveData(channel, run);
    } else {
      count = std::min(count, size - at);
      receiver.ReceiveData(channel, {data + at, count});
      at += count;
    }
  }

  for (int n = 1; n <= kChannelCount; ++n) {
    Check(channels.At(n).RxLen <= link::kRxCapacity);
    Check(!channels.At(n).RxHandling);
    const view::Gauge& gauge = view.gauges.At(n);
    Check(gauge.Position >= 0 && gauge.Position <= gauge.Maximum);
  }
  return 0;
}

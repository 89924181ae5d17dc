#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "link/Channel.hpp"

namespace px800::link {

// Cuts the next complete raw frame out of the channel's RxBuf, starting the scan at
// position, and copies it into RxFrame: one 0xC0, the escaped payload, the closing 0xC0
// (a doubled opening 0xC0 counts once). On true, position is just past the frame and
// frameLength its length; on false the rest holds no complete frame.
bool ExtractFrame(Channel& channel, std::size_t& position, std::size_t& frameLength);

// Decodes the raw frame of frameLength bytes in the channel's RxFrame into its TxFrame;
// frame is the decoded payload. Returns DecodeFrame's result.
std::uint8_t DecodeRxFrame(Channel& channel, std::size_t frameLength,
                           std::span<const std::uint8_t>& frame);

// The receive path of the ten channels: appends what a port delivered to the channel's
// buffer and hands every complete frame, in RxFrame, to the handler of the channel's mode.
class Receiver {
 public:
  // Called with the channel number and the length of the raw frame in its RxFrame.
  using FrameHandler = std::function<void(int channel, std::size_t frameLength)>;

  explicit Receiver(Channels& channels) : channels_(channels) {}

  // Link mode (identification) and connected mode (command replies).
  void SetLinkHandler(FrameHandler handler) { linkHandler_ = std::move(handler); }
  void SetResponseHandler(FrameHandler handler) { responseHandler_ = std::move(handler); }

  // A block of bytes received on a channel. The mode is read again for every frame, so a
  // frame that connects the channel sends the next one of the same block to the response
  // handler. A block that arrives while one of the channel's frames is being handled (a
  // handler that waits for the operator lets events through) is handled after it, in order.
  void ReceiveData(int channel, std::span<const std::uint8_t> bytes);

 private:
  void Deliver(int number, Channel& channel, std::span<const std::uint8_t> bytes);
  void Dispatch(int number, const Channel& channel, std::size_t frameLength);

  Channels& channels_;
  FrameHandler linkHandler_;
  FrameHandler responseHandler_;
};

}  // namespace px800::link

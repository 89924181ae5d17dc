#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/ChipBytes.hpp"
#include "view/Channels.hpp"
#include "wire/FrameCodec.hpp"

namespace px800::link {

// Receive buffers hold the largest reply with every byte escaped, its doubled start
// delimiter and its end delimiter. A frame cut out of RxBuf always fits in RxFrame.
inline constexpr std::size_t kRxCapacity = 2 * wire::kMaxReplyFrame + 3;
// The payload being built, and the decoded reply.
inline constexpr std::size_t kTxFrameSize = 6144;
inline constexpr std::size_t kTxWireSize = wire::EncodedSizeLimit(kTxFrameSize);

inline constexpr std::uint8_t kOpIdle = 0xF0;

// Everything the link layer keeps for one programmer position.
struct Channel {
  // Receive path.
  std::array<std::uint8_t, kRxCapacity> RxBuf{};    // received bytes not yet consumed
  std::uint16_t RxLen = 0;                          // valid bytes in RxBuf
  std::array<std::uint8_t, kRxCapacity> RxFrame{};  // the raw frame last cut out
  std::uint16_t RxTimeout = 0;                      // reply time-out counter, in 100-ms steps
  // What RxTimeout is loaded with when bytes arrive during an operation: the wait of the
  // request sent last (0: the wait of the link, kRxTimeoutOnReceive).
  std::uint16_t ReplyWait = 0;
  bool LinkConnected = false;  // false: identification (link mode); true: command replies
  // Unfinished frames thrown away because they would not fit in RxBuf.
  std::uint32_t RxDropped = 0;

  // Transmitter: the payload being built (replies are decoded into it too) and its wire form.
  std::array<std::uint8_t, kTxFrameSize> TxFrame{};
  std::array<std::uint8_t, kTxWireSize> TxWire{};

  // Operation state.
  bool ChannelBusy = false;
  bool GaugeCreep = false;  // while busy, the 10-ms tick advances the gauge
  std::uint32_t OkCount = 0;
  std::uint32_t NgCount = 0;
  std::uint8_t OpState = kOpIdle;
  std::uint8_t OpArea = 0;
  std::uint16_t BlockIndex = 0;  // KB; one 4-KB block per frame
  std::uint16_t BlockCount = 0;
  bool AutoChain = false;
  // The step a chain goes on with once the chip's unique ID is read (kOpIdle: a read alone).
  std::uint8_t AfterChipId = kOpIdle;
  // How the last operation ended: 0 success, else its result code (0xFF: failed without one).
  std::uint8_t LastResult = 0;
  // The step it was at when it ended (an operation code of Operations.hpp).
  std::uint8_t LastStep = kOpIdle;
  std::string Ident;  // the unit's identification text once accepted
  // This chip's own bytes in a program or verify, given by the Host before the operation.
  ChipBytes Own;
  // This unit's block of serial numbers in a download, given by the Host; none: the job's.
  std::optional<SerialBlock> OwnBlock;
  // The most chips this unit may make by itself after a download (its share of a signed job's
  // count), given by the Host; none: the job's count limit alone.
  std::optional<std::uint32_t> OwnCountLimit;
  // The data of the last service read that ended well: chip ID, option bytes, memory at an
  // address.
  std::vector<std::uint8_t> ReadData;

  // Deliveries that arrived while this channel's frames were being handled; handled next.
  std::vector<std::uint8_t> RxPending;
  bool RxHandling = false;
};

static_assert(kRxCapacity <= UINT16_MAX, "RxLen is 16-bit");

// The ten channels, numbered 1 to 10. Kept on the heap: each channel holds about 40 KB.
class Channels {
 public:
  Channels() : channels_(kChannelCount) {}

  Channel& At(int channel) { return channels_[ChannelIndex(channel)]; }
  const Channel& At(int channel) const { return channels_[ChannelIndex(channel)]; }

 private:
  std::vector<Channel> channels_;
};

}  // namespace px800::link

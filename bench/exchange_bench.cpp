// Host CPU time per block exchange: the frame built and escaped for the port, the unit's
// reply cut from the receive buffer, decoded and checked (and for a verify, compared). The
// wire needs about 46 ms for one 4-KB block at 1,000,000 baud.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "data/Images.hpp"
#include "link/Receiver.hpp"
#include "link/Transmitter.hpp"
#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace {

using namespace px800;

// Takes the frame as a port would: by copy.
class CopyingPort : public link::Transport {
 public:
  // Copies the frame into queued, replacing the previous one, so each send pays for a copy as a
  // port would; the channel number is ignored and the send always succeeds.
  bool SendData(int, std::span<const std::uint8_t> bytes) override {
    queued.assign(bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::uint8_t> queued;
};

// Builds the unit's reply as the receiver sees it: an 8-byte header whose last two bytes hold the
// data length low byte first, then the data and the CRC, low byte first. For the one data byte
// {0x00} the length bytes are 1, 0 and the frame is 11 bytes before encoding.
std::vector<std::uint8_t> UnitReply(std::uint8_t code, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> frame{code,
                                  0,
                                  0,
                                  26,
                                  0x80,
                                  4,
                                  static_cast<std::uint8_t>(data.size()),
                                  static_cast<std::uint8_t>(data.size() >> 8)};
  frame.insert(frame.end(), data.begin(), data.end());
  const std::uint16_t crc = wire::FrameCrc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  std::vector<std::uint8_t> wire(wire::EncodedSizeLimit(frame.size()));
  // The encoded length less kFrameTrailer bytes, so the returned bytes stop short of the frame
  // trailer.
  wire.resize(wire::EncodeFrame(frame, wire) - wire::kFrameTrailer);
  return wire;
}

struct Exchange {
  Exchange() {
    // A fixed seed gives the same flash image, and so the same verify reply, in every run.
    std::mt19937 engine(46);
    for (auto& b : images.FlashImage) b = static_cast<std::uint8_t>(engine());
    settings.UsedFlashKB = 4096;
    receiver.SetResponseHandler([this](int n, std::size_t length) {
      ++replies;
      link::Channel& ch = channels.At(n);
      std::span<const std::uint8_t> frame;
      link::DecodeRxFrame(ch, length, frame);
      status = wire::CheckReplyFrame(frame);
      if (compare) {
        // The data starts after the 8-byte header that UnitReply writes, and is compared with the
        // first 4096 bytes of the image.
        differ = std::memcmp(frame.data() + 8, images.FlashImage.data(), 4096) != 0;
      }
    });
    channels.At(1).LinkConnected = true;
  }

  data::TargetInfo target;
  data::JobSettings settings;
  data::Images images;
  link::Channels channels;
  CopyingPort port;
  link::SeededRandom random{1};
  // Members are built in declaration order, so channels, the job's parts, port and random all
  // exist before tx and receiver take them.
  link::Transmitter tx{channels, link::Job{target, settings, images}, port, random};
  link::Receiver receiver{channels};
  bool compare = false;
  std::uint8_t status = 0;
  bool differ = false;
  std::int64_t replies = 0;  // the replies that reached the handler

  // A run in which a reply did not reach the handler timed less than an exchange.
  void CheckEveryReplyArrived(benchmark::State& state) const {
    // Each iteration feeds exactly one reply, so the handler count must equal the iteration count.
    if (replies != state.iterations()) {
      state.SkipWithError("a reply did not reach the reply handler: not an exchange per run");
    }
  }
};

void BM_ProgramBlockExchange(benchmark::State& state) {
  Exchange x;
  const auto reply = UnitReply(wire::protocol::kCmdProgramFlash, {0x00});
  std::uint16_t block = 0;
  for (auto _ : state) {
    x.tx.SendFlashBlock(wire::protocol::kCmdProgramFlash, block, 0, 1);
    x.receiver.ReceiveData(1, reply);
    // Steps the block number by 4 and wraps it within 0..4092: 4092 + 4 = 4096, masked to 0.
    block = static_cast<std::uint16_t>((block + 4) & 0xFFF);
    benchmark::DoNotOptimize(x.status);
  }
  x.CheckEveryReplyArrived(state);
  if (x.status != 0) state.SkipWithError("the reply did not check out");
}

void BM_VerifyBlockExchange(benchmark::State& state) {
  Exchange x;
  x.compare = true;
  // The reply carries the image's own first 4096 bytes, so the comparison in the handler should
  // find no difference.
  const auto reply = UnitReply(wire::protocol::kCmdReadFlash,
                               {x.images.FlashImage.begin(), x.images.FlashImage.begin() + 4096});
  for (auto _ : state) {
    x.tx.SendReadCommand(wire::protocol::kCmdReadFlash, 1);
    x.receiver.ReceiveData(1, reply);
    benchmark::DoNotOptimize(x.differ);
  }
  x.CheckEveryReplyArrived(state);
  if (x.differ || x.status != 0) state.SkipWithError("the reply did not check out");
}

BENCHMARK(BM_ProgramBlockExchange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyBlockExchange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

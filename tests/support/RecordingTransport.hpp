#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/Transport.hpp"
#include "wire/FrameCodec.hpp"

namespace px800::test {

// Keeps what every channel sent, wire form and decoded payload.
class RecordingTransport : public link::Transport {
 public:
  struct Sent {
    int Channel;
    std::vector<std::uint8_t> Wire;
    std::vector<std::uint8_t> Payload;  // empty when the wire form does not decode
  };

  bool SendData(int channel, std::span<const std::uint8_t> bytes) override {
    Sent sent{channel, {bytes.begin(), bytes.end()}, {}};
    std::vector<std::uint8_t> raw = sent.Wire;
    std::size_t rawLength = raw.size();
    std::vector<std::uint8_t> out(raw.size());
    std::size_t outLength = 0;
    wire::DecodeFrame(raw, rawLength, out, outLength);
    out.resize(outLength);
    sent.Payload = std::move(out);
    frames.push_back(std::move(sent));
    return connected;
  }

  std::vector<Sent> frames;
  bool connected = true;
};

}  // namespace px800::test

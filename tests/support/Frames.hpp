#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "wire/FrameCodec.hpp"

namespace px800::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A reply as a unit builds it: header, data, FrameCrc16 over both.
inline Bytes ReplyPayload(std::uint8_t code, const Bytes& data, std::uint16_t parameter = 0) {
  Bytes frame{code,
              static_cast<std::uint8_t>(parameter),
              static_cast<std::uint8_t>(parameter >> 8),
              26,
              0,
              0,
              static_cast<std::uint8_t>(data.size()),
              static_cast<std::uint8_t>(data.size() >> 8)};
  frame.insert(frame.end(), data.begin(), data.end());
  const std::uint16_t crc = wire::FrameCrc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

// A unit's wire form of a payload: 0xC0, escaped payload, 0xC0 (no 0xFF trailer).
inline Bytes UnitWire(const Bytes& payload) {
  Bytes wire(wire::EncodedSizeLimit(payload.size()));
  const std::size_t length = wire::EncodeFrame(payload, wire);
  if (length <= wire::kFrameTrailer) throw std::invalid_argument("payload cannot be encoded");
  wire.resize(length - wire::kFrameTrailer);
  return wire;
}

// A progress frame for a stage, with its header check byte set so bytes 0..7 sum to 0.
inline Bytes ProgressPayload(std::uint8_t stage, std::uint8_t result, std::uint16_t block,
                             std::uint16_t blocks) {
  Bytes frame{0xFD,
              stage,
              result,
              static_cast<std::uint8_t>(block),
              static_cast<std::uint8_t>(block >> 8),
              static_cast<std::uint8_t>(blocks),
              static_cast<std::uint8_t>(blocks >> 8),
              0,
              0,
              0};
  unsigned sum = 0;
  for (int i = 0; i < 7; ++i) sum += frame[i];
  frame[7] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return frame;
}

}  // namespace px800::test

#include "link/FrameCodec.hpp"

#include <array>
#include <cstring>

#include "link/ResultCodes.hpp"

namespace px800::link {
namespace {

constexpr std::uint32_t kMaxCheckPosition = 0xFFFFFF;
constexpr std::uint32_t kCrcMask = 0x4A12;

// One byte of FrameCrc16: the register moves right once and the byte goes in whole,
// with the mask when the bit shifted out was set.
constexpr std::uint32_t CrcShift(std::uint32_t r) {
  return (r >> 1) ^ ((0u - (r & 1u)) & kCrcMask);
}

// The update R' = CrcShift(R) ^ B is linear over GF(2), so eight bytes fold into one step:
// R8 = CrcShift^8(R) ^ CrcShift^7(B0) ^ ... ^ CrcShift^1(B6) ^ B7, every term a table lookup
// (CrcShift^8(R) as two, for R's low and high byte). The lookups of one step do not depend
// on each other, only the one of R does on the step before.
struct CrcTables {
  std::array<std::array<std::uint16_t, 256>, 9> Low{};  // Low[n][v] = CrcShift^n(v)
  std::array<std::uint16_t, 256> High8{};               // CrcShift^8(v << 8)
};

constexpr CrcTables MakeCrcTables() {
  CrcTables t;
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::uint32_t r = v;
    for (std::size_t n = 0; n < t.Low.size(); ++n) {
      t.Low[n][v] = static_cast<std::uint16_t>(r);
      r = CrcShift(r);
    }
    std::uint32_t h = v << 8;
    for (int n = 0; n < 8; ++n) h = CrcShift(h);
    t.High8[v] = static_cast<std::uint16_t>(h);
  }
  return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
  std::uint32_t r = 0;
  for (; n >= 8; n -= 8, p += 8) {
    r = kCrc.Low[8][r & 0xFF] ^ kCrc.High8[r >> 8] ^ kCrc.Low[7][p[0]] ^ kCrc.Low[6][p[1]] ^
        kCrc.Low[5][p[2]] ^ kCrc.Low[4][p[3]] ^ kCrc.Low[3][p[4]] ^ kCrc.Low[2][p[5]] ^
        kCrc.Low[1][p[6]] ^ p[7];
  }
  for (; n > 0; --n) r = CrcShift(r) ^ *p++;
  return static_cast<std::uint16_t>(r);
}

bool RangeOutside(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  return first > kMaxCheckPosition || last > kMaxCheckPosition || last >= buffer.size();
}

// Removes the first `consumed` bytes of raw[0..rawLength).
void Consume(std::span<std::uint8_t> raw, std::size_t& rawLength, std::size_t consumed) {
  const std::size_t rest = rawLength - consumed;
  if (rest > 0) std::memmove(raw.data(), raw.data() + consumed, rest);
  rawLength = rest;
}

}  // namespace

std::uint16_t FrameCrc16(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  if (last < first || RangeOutside(buffer, first, last)) return 0;
  return Crc16(buffer.data() + first, last - first + 1);
}

std::uint16_t FrameCrc16(ByteView bytes) {
  return Crc16(bytes.data(), bytes.size());
}

std::uint32_t FrameSum16(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  if (first > kMaxCheckPosition || last > kMaxCheckPosition) return 0;
  if (last < first) return 0x10000;
  if (last >= buffer.size()) return 0;
  std::uint32_t sum = 0;
  for (std::uint32_t i = first; i <= last; ++i) sum += buffer[i];
  return ((sum & 0xFFFF) ^ 0xFFFF) + 1;
}

std::size_t EncodeFrame(ByteView payload, std::span<std::uint8_t> out) {
  if (payload.empty() || payload.size() > kMaxEncodePayload ||
      out.size() < EncodedSizeLimit(payload.size())) {
    return 0;
  }
  std::uint8_t* o = out.data();
  *o++ = kFrameEnd;
  for (const std::uint8_t b : payload) {
    if (b == kFrameEnd) {
      *o++ = kFrameEsc;
      *o++ = kFrameEscEnd;
    } else if (b == kFrameEsc) {
      *o++ = kFrameEsc;
      *o++ = kFrameEscEsc;
    } else {
      *o++ = b;
    }
  }
  *o++ = kFrameEnd;
  std::memset(o, 0xFF, kFrameTrailer);
  o += kFrameTrailer;
  return static_cast<std::size_t>(o - out.data());
}

std::uint8_t DecodeFrame(std::span<std::uint8_t> raw, std::size_t& rawLength,
                         std::span<std::uint8_t> out, std::size_t& outLength) {
  if (rawLength > raw.size()) rawLength = raw.size();
  const std::size_t length = rawLength;
  outLength = 0;

  // The payload starts after the first 0xC0, or after the second of a doubled one.
  std::size_t i = 0;
  while (i < length && raw[i] != kFrameEnd) ++i;
  if (i < length) {
    ++i;
    if (i < length && raw[i] == kFrameEnd) ++i;
  }

  std::size_t count = 0;
  bool escaped = false;
  bool tooLong = false;
  for (; i < length; ++i) {
    std::uint8_t b = raw[i];
    if (b == kFrameEnd) {
      Consume(raw, rawLength, i + 1);
      if (tooLong) return kResultBadFrame;
      outLength = count;
      return count >= kFrameHeaderSize ? kResultOk : kResultBadFrame;
    }
    if (escaped) {
      escaped = false;
      if (b == kFrameEscEnd) {
        b = kFrameEnd;
      } else if (b == kFrameEscEsc) {
        b = kFrameEsc;
      } else {
        Consume(raw, rawLength, i + 1);  // a bad escape: the frame is lost up to here
        return kResultBadFrame;
      }
    } else if (b == kFrameEsc) {
      escaped = true;
      continue;
    }
    if (count < out.size()) {
      out[count++] = b;
    } else {
      tooLong = true;  // keep scanning, so the whole frame is consumed
    }
  }
  Consume(raw, rawLength, length);  // no end delimiter: everything was examined
  return kResultBadFrame;
}

std::uint8_t CheckReplyFrame(ByteView frame) {
  const std::size_t length = frame.size();
  if (length < kFrameOverhead) return kResultBadFrame;
  const auto stored = static_cast<std::uint16_t>(frame[length - 2] | frame[length - 1] << 8);
  if (FrameCrc16(frame.first(length - kFrameCheckSize)) != stored) return kResultCheckMismatch;
  const unsigned dataLength = frame[6] | frame[7] << 8;
  if (dataLength >= 3) return kResultOk;
  // The status byte lies at offset 8, before the check value.
  if (length < kFrameOverhead + 1) return kResultBadFrame;
  return frame[kFrameHeaderSize];
}

}  // namespace px800::link

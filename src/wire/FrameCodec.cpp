/*
 * Frames payloads for the wire with SLIP-style delimiters and escapes. It decodes frames out of a
 * receive buffer, shifting the buffer as bytes are consumed, and checks the CRC and status of
 * decoded replies. Check values come from the data checksum routines or from a 16-bit complement
 * sum. On the receive side, DecodeFrame runs on the buffered bytes, then CheckReplyFrame runs on
 * the decoded frame.
 */
#include "wire/FrameCodec.hpp"

#include <cstring>

#include "data/Checksums.hpp"
#include "wire/ResultCodes.hpp"

namespace px800::wire {
namespace {

constexpr std::uint32_t kMaxCheckPosition = 0xFFFFFF;

// Removes the first `consumed` bytes of raw[0..rawLength).
void Consume(std::span<std::uint8_t> raw, std::size_t& rawLength, std::size_t consumed) {
  const std::size_t rest = rawLength - consumed;
  // Shifts what is left to the front, so the buffer always starts at the next unread byte.
  if (rest > 0) std::memmove(raw.data(), raw.data() + consumed, rest);
  rawLength = rest;
}

}  // namespace

std::uint16_t FrameCrc16(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  return data::DataCrc16(buffer, first, last);
}

std::uint16_t FrameCrc16(ByteView bytes) {
  return data::Crc16(bytes);
}

std::uint32_t FrameSum16(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  if (first > kMaxCheckPosition || last > kMaxCheckPosition) return 0;
  if (last < first) return 0x10000;
  if (last >= buffer.size()) return 0;
  std::uint32_t sum = 0;
  for (std::uint32_t i = first; i <= last; ++i) sum += buffer[i];
  // Returns the two's complement of the low 16 bits: bytes 0x01 and 0x02 give 0xFFFD, and a zero
  // sum gives 0x10000 rather than 0.
  return ((sum & 0xFFFF) ^ 0xFFFF) + 1;
}

std::size_t EncodeFrame(ByteView payload, std::span<std::uint8_t> out) {
  // The size test covers the worst case, where every byte is escaped, so the writes below never
  // pass the end of out.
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
  // For example, payload 01 C0 becomes C0 01 DB DC C0 FF FF FF FF FF, ten bytes.
  std::memset(o, 0xFF, kFrameTrailer);
  o += kFrameTrailer;
  return static_cast<std::size_t>(o - out.data());
}

std::uint8_t DecodeFrame(std::span<std::uint8_t> raw, std::size_t& rawLength,
                         std::span<std::uint8_t> out, std::size_t& outLength) {
  // Clamping keeps the scan inside raw.
  if (rawLength > raw.size()) rawLength = raw.size();
  const std::size_t length = rawLength;
  outLength = 0;

  // The payload starts after the first 0xC0, or after the second of a doubled one.
  std::size_t i = 0;
  while (i < length && raw[i] != kFrameEnd) ++i;
  // Bytes before the first 0xC0 are skipped. With no 0xC0 at all, the loop below does not run and
  // everything is consumed.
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
      // A frame under eight bytes is refused, but its length is still reported in outLength.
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
  // The check value is the last two bytes, low byte first, and covers everything before them.
  const auto stored = static_cast<std::uint16_t>(frame[length - 2] | frame[length - 1] << 8);
  if (FrameCrc16(frame.first(length - kFrameCheckSize)) != stored) return kResultCheckMismatch;
  // The data length is read from offsets 6 and 7. A reply with three or more data bytes is taken
  // as good without reading a status.
  const unsigned dataLength = frame[6] | frame[7] << 8;
  if (dataLength >= 3) return kResultOk;
  // The status byte lies at offset 8, before the check value.
  if (length < kFrameOverhead + 1) return kResultBadFrame;
  // For example, a reply with data length 1 is 11 bytes: the header, the status at offset 8, and
  // the check value.
  return frame[kFrameHeaderSize];
}

}  // namespace px800::wire

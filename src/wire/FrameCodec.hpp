#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace px800::wire {

using ByteView = std::span<const std::uint8_t>;

// Frame layout: code, 16-bit parameter, three chip bytes, 16-bit data length N, N data
// bytes, FrameCrc16 over everything before it. Little-endian.
inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::size_t kFrameCheckSize = 2;
inline constexpr std::size_t kFrameOverhead = kFrameHeaderSize + kFrameCheckSize;
// The largest frame the host builds: header, ControlBlock and one 4-KB block, check value.
inline constexpr std::size_t kMaxHostFrame = kFrameOverhead + 64 + 4096;
// The largest reply a unit sends: one 4-KB read-back block.
inline constexpr std::size_t kMaxReplyFrame = kFrameOverhead + 4096;
// EncodeFrame takes payloads of 1 to this many bytes.
inline constexpr std::size_t kMaxEncodePayload = 0xFFFF;

inline constexpr std::uint8_t kFrameEnd = 0xC0;
inline constexpr std::uint8_t kFrameEsc = 0xDB;
inline constexpr std::uint8_t kFrameEscEnd = 0xDC;
inline constexpr std::uint8_t kFrameEscEsc = 0xDD;
// Every host frame is followed by this many 0xFF bytes on the wire.
inline constexpr std::size_t kFrameTrailer = 5;

// Room EncodeFrame needs for a payload of this length when every byte must be escaped.
constexpr std::size_t EncodedSizeLimit(std::size_t payloadLength) {
  return 2 * payloadLength + 2 + kFrameTrailer;
}

// Check values over buffer[first..last], inclusive. Positions above 0xFFFFFF, or a last
// position outside the buffer, give 0; last below first gives 0 (FrameCrc16) or 0x10000
// (FrameSum16).
std::uint16_t FrameCrc16(ByteView buffer, std::uint32_t first, std::uint32_t last);
std::uint32_t FrameSum16(ByteView buffer, std::uint32_t first, std::uint32_t last);
// FrameCrc16 over all of bytes (0 for none).
std::uint16_t FrameCrc16(ByteView bytes);

// Writes the wire form of payload into out: 0xC0, the escaped payload, 0xC0 and five 0xFF.
// Returns the number of bytes written, or 0 (writing nothing) when the payload is empty,
// longer than kMaxEncodePayload, or out has less than EncodedSizeLimit(payload.size()) bytes.
std::size_t EncodeFrame(ByteView payload, std::span<std::uint8_t> out);

// Decodes the first frame in raw[0..rawLength) into out. Returns 0 for a usable frame of at
// least eight bytes, 0x20 otherwise. Removes what it consumed from the front of raw and
// lowers rawLength to match: everything up to the end delimiter, or, on a bad escape, up to
// the bad byte. A payload that does not fit in out is unusable (outLength 0), and is
// consumed like any other.
std::uint8_t DecodeFrame(std::span<std::uint8_t> raw, std::size_t& rawLength,
                         std::span<std::uint8_t> out, std::size_t& outLength);

// The status of a decoded reply: 0x23 when its check value is wrong, its status byte when
// its data length is below 3, else 0. A reply too short to hold its header, status byte and
// check value is unusable (0x20).
std::uint8_t CheckReplyFrame(ByteView frame);

}  // namespace px800::wire

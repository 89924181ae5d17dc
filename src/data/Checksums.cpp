#include "data/Checksums.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace px800::data {
namespace {

constexpr std::uint32_t kMaxIndex = 0xFFFFFF;
constexpr std::uint32_t kCrcMask = 0x4A12;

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

// Eight bytes into the register (see above).
inline std::uint32_t CrcStep8(std::uint32_t r, const std::uint8_t* p) {
  return kCrc.Low[8][r & 0xFF] ^ kCrc.High8[r >> 8] ^ kCrc.Low[7][p[0]] ^ kCrc.Low[6][p[1]] ^
         kCrc.Low[5][p[2]] ^ kCrc.Low[4][p[3]] ^ kCrc.Low[3][p[4]] ^ kCrc.Low[2][p[5]] ^
         kCrc.Low[1][p[6]] ^ p[7];
}

// A linear map of the 16-bit register, as the images of its sixteen bits.
struct RegisterMap {
  std::array<std::uint16_t, 16> Bit{};
  std::uint32_t Of(std::uint32_t r) const {
    std::uint32_t out = 0;
    for (std::size_t j = 0; j < Bit.size(); ++j) out ^= (0u - ((r >> j) & 1u)) & Bit[j];
    return out;
  }
  RegisterMap After(const RegisterMap& first) const {  // this map applied after first
    RegisterMap m;
    for (std::size_t j = 0; j < Bit.size(); ++j)
      m.Bit[j] = static_cast<std::uint16_t>(Of(first.Bit[j]));
    return m;
  }
};

// CrcShift applied n times, by squaring.
RegisterMap ShiftPower(std::size_t n) {
  RegisterMap result;
  RegisterMap step;
  for (std::size_t j = 0; j < 16; ++j) {
    result.Bit[j] = static_cast<std::uint16_t>(1u << j);
    step.Bit[j] = static_cast<std::uint16_t>(CrcShift(1u << j));
  }
  for (; n > 0; n >>= 1) {
    if (n & 1) result = step.After(result);
    step = step.After(step);
  }
  return result;
}

// Large ranges go as four interleaved parts, whose chains of lookups do not wait on each
// other; being linear, the check value of a part after another is CrcShift^length of the
// first's, XOR the second's from 0. Working out that shift costs a few microseconds, as much
// as a 4-KiB frame's whole check value: frames stay on the plain loop, only ranges of flash
// take the parts.
constexpr std::size_t kCrcLanes = 4;
constexpr std::size_t kCrcLanesFrom = 64 * 1024;

bool RangeUsable(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  return first <= kMaxIndex && last <= kMaxIndex && first <= last && last < buffer.size();
}

}  // namespace

std::uint16_t Crc16(ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint32_t r = 0;
  if (n >= kCrcLanesFrom) {
    const std::size_t part = n / kCrcLanes / 8 * 8;
    std::array<std::uint32_t, kCrcLanes> lane{};
    for (std::size_t at = 0; at < part; at += 8) {
      for (std::size_t i = 0; i < kCrcLanes; ++i) lane[i] = CrcStep8(lane[i], p + i * part + at);
    }
    const RegisterMap across = ShiftPower(part);
    r = lane[0];
    for (std::size_t i = 1; i < kCrcLanes; ++i) r = across.Of(r) ^ lane[i];
    p += kCrcLanes * part;
    n -= kCrcLanes * part;
  }
  for (; n >= 8; n -= 8, p += 8) r = CrcStep8(r, p);
  for (; n > 0; --n) r = CrcShift(r) ^ *p++;
  return static_cast<std::uint16_t>(r);
}

std::uint16_t Crc16Changed(std::uint16_t old, std::size_t length, std::size_t offset,
                           ByteView changes) {
  if (offset >= length) return old;
  changes = changes.first(std::min(changes.size(), length - offset));
  // Zero bytes leave a register of 0 as it is: the changes from 0, then the bytes after them.
  std::uint32_t r = Crc16(changes);
  r = ShiftPower(length - offset - changes.size()).Of(r);
  return static_cast<std::uint16_t>(old ^ r);
}

std::uint16_t DataCrc16(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  if (!RangeUsable(buffer, first, last)) return 0;
  return Crc16(buffer.subspan(first, last - first + 1));
}

std::uint32_t DataSum32(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  if (!RangeUsable(buffer, first, last)) return 0;
  return Sum32(buffer.subspan(first, last - first + 1));
}

std::uint32_t Sum32(ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t total = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: the sum of absolute differences from zero adds each half's bytes
  // into a 64-bit lane.
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; n >= 16; n -= 16, p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, zero));
  }
  total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
  for (; n > 0; --n) total += *p++;
  return static_cast<std::uint32_t>(total);
}

namespace {

// Four bytes a step: Crc32Tables[k][v] is the register after v and k zero bytes.
using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables t{};
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::uint32_t r = v;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((0u - (r & 1u)) & 0xEDB88320u);
    t[0][v] = r;
  }
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (std::uint32_t v = 0; v < 256; ++v) t[k][v] = (t[k - 1][v] >> 8) ^ t[0][t[k - 1][v] & 0xFF];
  }
  return t;
}

constexpr Crc32Tables kCrc32 = MakeCrc32Tables();

}  // namespace

std::uint32_t Crc32(ByteView bytes, std::uint32_t crc) {
  std::uint32_t r = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 4; n -= 4, p += 4) {
    r ^= static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    r = kCrc32[3][r & 0xFF] ^ kCrc32[2][(r >> 8) & 0xFF] ^ kCrc32[1][(r >> 16) & 0xFF] ^
        kCrc32[0][r >> 24];
  }
  for (; n > 0; --n) r = (r >> 8) ^ kCrc32[0][(r ^ *p++) & 0xFF];
  return ~r;
}

std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace px800::data

/*
 * Reads and writes the firmware file format: a masked marker, eight version bytes, 16-bit header
 * words XORed with a key, a 3290-byte table, the firmware XORed with that table and padded to 16
 * bytes, a random filler, and a little-endian 32-bit byte sum. ReadFirmwareFile checks the sizes,
 * marker and sum, and descrambles into Firmware::Image. WriteFirmwareFile builds the same layout
 * from caller-supplied random bytes. Both use Descramble and the offsets below.
 */
#include "wire/FirmwareFile.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "wire/Protocol.hpp"

namespace px800::wire {
namespace {

constexpr std::size_t kVersionAt = 7;
constexpr std::size_t kKeyAt = 15;
constexpr std::size_t kTableAt = 25;
constexpr std::size_t kTableSize = 3290;
constexpr std::size_t kPayloadAt = kTableAt + kTableSize;  // 3315
constexpr std::size_t kFillerSize = 876;
// The smallest file: every part except the payload, including the four sum bytes.
constexpr std::size_t kHeaderAndFiller = kPayloadAt + kFillerSize + 4;  // 4195

// Little-endian: bytes 0x34, 0x12 give 0x1234.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The payload's bytes XOR the table, four at a time, the table's byte pairs four bytes apart.
void Descramble(std::span<const std::uint8_t> table, std::span<const std::uint8_t> in,
                std::span<std::uint8_t> out) {
  std::size_t t = 0;
  // Works only in whole groups of four; payloads are rounded up to 16 bytes, so no tail is left
  // over.
  for (std::size_t at = 0; at + 4 <= in.size(); at += 4) {
    out[at] = in[at] ^ table[2 * t];
    out[at + 1] = in[at + 1] ^ table[2 * t + 1];
    out[at + 2] = in[at + 2] ^ table[2 * t];
    out[at + 3] = in[at + 3] ^ table[2 * t + 1];
    // t steps by two through 0 to 2046. Table indices therefore stay below 4094, and the pattern
    // repeats every 1,024 groups, that is every 4,096 payload bytes.
    t = (t + 2) & 0x7FF;
  }
}

// 1000 gives 1008, and 0 gives 0.
std::size_t RoundUp16(std::size_t n) {
  return (n + 15) / 16 * 16;
}

}  // namespace

Firmware ReadFirmwareFile(std::span<const std::uint8_t> file) {
  Firmware f;
  // Each refusal marks f unloaded, keeps the reason, and returns f by value.
  const auto refuse = [&f](std::string why) {
    f.Loaded = false;
    f.Problem = std::move(why);
    return f;
  };
  // The minimum size makes every fixed offset up to the filler readable before anything is parsed.
  if (file.size() < kHeaderAndFiller) return refuse("it is too short to be one");
  if (file.size() > kFirmwareImageSize) {
    return refuse(fmt::format("it holds {} bytes, more than the {} of the firmware image",
                              file.size(), kFirmwareImageSize));
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < protocol::kFirmwareMarker.size(); ++i) {
    const std::uint8_t stored = file[i];
    sum += stored;
    // Marker bytes count in the sum as stored. A stored zero stays zero; any other byte is
    // unmasked with XOR before the comparison.
    const std::uint8_t b = stored == 0 ? 0 : stored ^ protocol::kFirmwareMarkerMask;
    if (b != static_cast<std::uint8_t>(protocol::kFirmwareMarker[i])) {
      return refuse("its marker is not a firmware file's");
    }
  }
  std::copy_n(file.begin() + kVersionAt, f.MinVersion.size(), f.MinVersion.begin());
  if (f.MinVersion[0] != 'V') f.MinVersion.fill(0);
  // The key clears the end and length words by XOR; the two words at kKeyAt + 4 and + 6 are
  // skipped.
  const std::uint16_t key = Get16(file, kKeyAt);
  f.End = Get16(file, kKeyAt + 2) ^ key;
  f.Length = Get16(file, kKeyAt + 8) ^ key;
  const std::size_t payload = RoundUp16(f.Length);
  // Uses the rounded length: a Length of 1000 needs 1008 payload bytes, so a file of at least 4195
  // + 1008 = 5203 bytes.
  if (file.size() < kHeaderAndFiller + payload) return refuse("it ends before its data");
  // The sum continues from the version bytes through the payload and filler, stopping just before
  // the four sum bytes.
  for (std::size_t i = kVersionAt; i < kPayloadAt + payload + kFillerSize; ++i) sum += file[i];
  // The array is 4096 bytes so Descramble's indices fit; only the file's 3290 table bytes are
  // copied in.
  std::array<std::uint8_t, 4096> table{};
  std::copy_n(file.begin() + kTableAt, kTableSize, table.begin());
  // The unscrambled firmware; the file, and so its payload, fits in the image.
  Descramble(table, file.subspan(kPayloadAt, payload), std::span(f.Image).first(payload));
  const std::size_t sumAt = kPayloadAt + payload + kFillerSize;
  // The sum is stored as two little-endian words, low word first.
  const std::uint32_t stored = static_cast<std::uint32_t>(Get16(file, sumAt)) |
                               static_cast<std::uint32_t>(Get16(file, sumAt + 2)) << 16;
  // A file whose sum fails is refused, whatever its end value.
  if (stored != sum) return refuse("its check sum is wrong");
  if (f.End < kFirmwareBase) {
    return refuse(fmt::format("its end value 0x{:04X} is below 0x1000", f.End));
  }
  f.Loaded = true;
  return f;
}

std::string WriteFirmwareFile(std::span<const std::uint8_t> firmware, std::string_view minVersion,
                              const std::function<std::uint8_t()>& random) {
  std::string out;
  std::uint32_t sum = 0;
  // put appends a byte and adds it to the running sum, so every byte written through it is covered
  // by the trailing sum.
  const auto put = [&](std::uint8_t b) {
    out.push_back(static_cast<char>(b));
    sum += b;
  };
  const auto put16 = [&](std::uint16_t v) {
    put(static_cast<std::uint8_t>(v));
    put(static_cast<std::uint8_t>(v >> 8));
  };
  for (const char c : protocol::kFirmwareMarker) {
    put(static_cast<std::uint8_t>(c) ^ protocol::kFirmwareMarkerMask);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    // The version is cut or zero-padded to eight bytes: "V2.20" leaves three zeros.
    put(i < minVersion.size() ? static_cast<std::uint8_t>(minVersion[i]) : 0);
  }
  // Low byte first: the same random bytes always give the same file.
  const auto random16 = [&random] {
    // Drawing the low byte into its own variable fixes the order of the two random() calls, which
    // a single expression would leave unspecified.
    const std::uint8_t low = random();
    return static_cast<std::uint16_t>(low | random() << 8);
  };
  const std::uint16_t key = random16();
  const auto length = static_cast<std::uint16_t>(firmware.size());
  // Counts 2048-byte blocks, at least one. For example, 5000 bytes give 3 blocks and an end of
  // 4096 + 2 × 1024 = 6144, and Blocks() reads that back as 3.
  const std::size_t blocks = std::max<std::size_t>(1, (firmware.size() + 2047) / 2048);
  const auto end = static_cast<std::uint16_t>(kFirmwareBase + (blocks - 1) * 1024);
  put16(key);
  put16(end ^ key);
  put16(random16() ^ key);  // two values the units' tools keep and the host does not use
  put16(random16() ^ key);
  put16(length ^ key);
  std::array<std::uint8_t, 4096> table{};
  for (std::size_t i = 0; i < kTableSize; ++i) {
    table[i] = random();
    put(table[i]);
  }
  // Padded with 0xFF to a multiple of 16, matching the RoundUp16 that ReadFirmwareFile applies to
  // Length.
  std::vector<std::uint8_t> plain(RoundUp16(firmware.size()), 0xFF);
  std::copy(firmware.begin(), firmware.end(), plain.begin());
  std::vector<std::uint8_t> scrambled(plain.size());
  Descramble(table, plain, scrambled);  // the same XOR scrambles
  for (const std::uint8_t b : scrambled) put(b);
  for (std::size_t i = 0; i < kFillerSize; ++i) put(random());
  // The sum bytes go in by push_back, not put, so they are not added to the sum; they are written
  // low byte first.
  const std::uint32_t total = sum;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(total >> (8 * i)));
  return out;
}

}  // namespace px800::wire

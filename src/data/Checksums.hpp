#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace px800::data {

using ByteView = std::span<const std::uint8_t>;

// The 16-bit check value of the units: a register that starts at 0, takes each byte whole
// into its low bits and shifts once per byte, with the mask 0x4A12 when the bit shifted out
// was set. Frames and memory images use the same rule.
std::uint16_t Crc16(ByteView bytes);

// Crc16 of a range whose bytes were changed, from the range's old check value: changes holds
// the new bytes XOR the old ones, starting at offset of a range of length bytes. The check
// value is linear, so only the changed bytes are worked through, however long the range.
std::uint16_t Crc16Changed(std::uint16_t old, std::size_t length, std::size_t offset,
                           ByteView changes);

// The plain 32-bit sum of all of bytes, modulo 2^32.
std::uint32_t Sum32(ByteView bytes);

// Over buffer[first..last], inclusive. An index above 0xFFFFFF, last below first, or a last
// index outside the buffer gives 0.
std::uint16_t DataCrc16(ByteView buffer, std::uint32_t first, std::uint32_t last);
// The plain 32-bit byte sum, with the same guard.
std::uint32_t DataSum32(ByteView buffer, std::uint32_t first, std::uint32_t last);

// The CRC-32 of zip and PNG (reflected, polynomial 0xEDB88320). A running value: pass what
// the bytes before gave to go on over the next ones.
std::uint32_t Crc32(ByteView bytes, std::uint32_t crc = 0);

// The SHA-256 of bytes, as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace px800::data

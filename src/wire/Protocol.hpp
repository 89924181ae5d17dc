#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the host and the programmer units must agree on: command and sub-operation codes,
// reply markers, block layouts and the download scrambling key.
namespace px800::wire::protocol {

// Identification: the request is these three bytes alone, framed; the reply starts with
// them and carries its text from kIdentTextOffset.
inline constexpr std::array<std::uint8_t, 3> kIdentify{0xA3, 0xA5, 0x35};
inline constexpr std::size_t kIdentTextOffset = 28;
inline constexpr std::string_view kProductName = "PX800LTR";
inline constexpr std::string_view kLoaderName = "PX800XXX";  // a unit that needs firmware

// Command codes.
inline constexpr std::uint8_t kCmdService = 0x93;         // with a sub-operation parameter
inline constexpr std::uint8_t kCmdProgramFlash = 0x95;    // 4-KB main-flash block
inline constexpr std::uint8_t kCmdProgramData = 0x99;     // data-area block, or the OTP image
inline constexpr std::uint8_t kCmdReadFlash = 0x9B;       // read back a main-flash block
inline constexpr std::uint8_t kCmdReadData = 0x9D;        // read back data area or OTP data
inline constexpr std::uint8_t kCmdDownloadHeader = 0x53;  // the job header, scrambled
inline constexpr std::uint8_t kCmdDownloadBlock = 0x55;   // a 4-KB block of the job
inline constexpr std::uint8_t kCmdDownloadData = 0x5A;    // a data-area block of the job
inline constexpr std::uint8_t kCmdRestart = 0x8A;         // restart into stand-alone work

// Sub-operations of kCmdService.
inline constexpr std::uint16_t kSubErase = 0x0003;
inline constexpr std::uint16_t kSubBlankCheck = 0x0005;
inline constexpr std::uint16_t kSubReadOptionBytes = 0x0033;
inline constexpr std::uint16_t kSubWriteOptionBytes = 0x0035;
inline constexpr std::uint16_t kSubReadChipId = 0x003C;
inline constexpr std::uint16_t kSubReadAddress = 0x0079;

// kCmdProgramData with this high parameter byte programs the whole OTP image.
inline constexpr std::uint8_t kOtpImageMarker = 0x50;
// The restart request's bytes 1 to 5.
inline constexpr std::array<std::uint8_t, 5> kRestartHeader{'R', 'E', 'S', 'T', 0xA8};

// Firmware upgrade: a block of the firmware, and the end that restarts the unit into it.
inline constexpr std::uint8_t kCmdFirmwareBlock = 0xB7;
inline constexpr std::uint8_t kCmdFirmwareEnd = 0xBD;
inline constexpr std::uint16_t kFirmwareBlockData = 0x1020;  // 2048 data bytes and their pad
// The firmware file: its marker, each non-zero byte stored XOR this mask.
inline constexpr std::string_view kFirmwareMarker = "OstFmWr";
inline constexpr std::uint8_t kFirmwareMarkerMask = 0x6B;

// Replies in byte 0: a unit's progress while it works by itself, and a frame to ignore.
inline constexpr std::uint8_t kProgressFrame = 0xFD;
inline constexpr std::uint8_t kIgnoredFrame = 0xFA;

// Blocks.
inline constexpr std::size_t kControlBlockSize = 64;
inline constexpr std::size_t kJobHeaderSize = 512;
inline constexpr std::size_t kBlockBytes = 4096;
inline constexpr std::array<std::uint8_t, 4> kJobMagic{'Z', 'W', 'L', 'P'};

// The download's scrambling key: each byte of the command parameter XOR its constant, with
// the top bit set. Even data bytes take the first key byte, odd ones the second.
inline constexpr std::uint8_t kScrambleLow = 0x3C;
inline constexpr std::uint8_t kScrambleHigh = 0x69;

constexpr std::array<std::uint8_t, 2> ScrambleKey(std::uint16_t parameter) {
  return {static_cast<std::uint8_t>(((parameter & 0xFF) ^ kScrambleLow) | 0x80),
          static_cast<std::uint8_t>(((parameter >> 8) ^ kScrambleHigh) | 0x80)};
}

}  // namespace px800::wire::protocol

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace px800::data {

// A project file (".pvn"): a job as the programmer units get it, with the chip, the images
// and the settings, masked with a random pad and guarded by a 32-bit sum. Texts are GBK bytes
// here (the file's code page); the caller converts.
struct Project {
  std::uint8_t ProgModel = 26;
  std::string ModelName;    // GBK bytes, at most 16
  std::string ChipName;     // GBK bytes, at most 20
  std::string ProductName;  // GBK bytes, at most 48
  std::uint32_t ChipSum = 0;
  std::uint32_t FileSum = 0;
  std::uint32_t CountLimit = 0;  // written, not read back from here
  std::uint32_t FileFirst = 0;
  std::uint32_t FileLast = 0;
  std::uint8_t PrjFlags = 0;  // bit 0 decimal serial numbers, bit 2 big-endian
  std::uint32_t FlashBytes = 0;
  std::uint16_t EepSize = 0;
  std::uint32_t FlashStart = 0;
  std::uint32_t EepStart = 0;
  std::uint32_t OptionByteAddress = 0x1FFFF800;
  bool HasOtp = false;
  std::uint8_t OtpNibble = 0;  // a four-bit value carried unchanged
  std::uint16_t ChipChecksum = 0;
  std::uint16_t FlashCrc = 0;
  std::uint16_t OtpSum = 0;
  std::uint16_t OtpCrc = 0;
  std::uint16_t OptionByteSum = 0;
  std::uint16_t OptionByteChecksum = 0;
  // The 1024 bytes that begin with the job header the units get.
  std::array<std::uint8_t, 1024> Config{};
  std::vector<std::uint8_t> Flash;  // FlashBytes bytes from image index 0
  std::vector<std::uint8_t> Otp;    // the OTP data when HasOtp (EepSize bytes)

  bool operator==(const Project&) const = default;
};

// Random bytes 0 to 254 for the pad, the keys and the filler.
using RandomByte = std::function<std::uint8_t()>;

// The bytes of the file.
std::string WriteProject(const Project& project, const RandomByte& random);

// Result codes of a load and their texts.
inline constexpr int kProjectOk = 0;
inline constexpr int kProjectNotVantor = 5;
inline constexpr int kProjectNoConfig = 10;
inline constexpr int kProjectNoFlash = 13;
inline constexpr int kProjectNoOtp = 15;
inline constexpr int kProjectBadSum = 16;  // also a file that ends before its layout does
std::string_view ProjectResultText(int code);

struct ProjectRead {
  int Code = kProjectOk;
  data::Project Contents;  // what was read; complete only with kProjectOk
};
ProjectRead ReadProject(std::span<const std::uint8_t> file);

// The model name a project carries for a programmer model code.
std::string_view ModelNameOf(std::uint8_t code);

}  // namespace px800::data

#pragma once
// What a unit must hold after the demo firmware's job on the chip CMT4531KCQ6, made without the
// host's code: the image by srec_cat from the object file, the job header from its layout, the
// window's start values and check values computed here.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::e2e {

// The chip of the menu: 256 KiB of flash from 0x01000000, no option bytes, no data area.
inline constexpr std::uint32_t kDemoFlashStart = 0x01000000;
inline constexpr std::size_t kDemoFlashBytes = 256 * 1024;

// The settings a test changes from the window's start values.
struct ReferenceSettings {
  bool SerialNumbers = false;
  std::uint32_t SnStart = 0;
  std::uint32_t InsertDelayMs = 510;
  // A unit's own block of serial numbers in a download: the count limit it gets.
  std::optional<std::uint32_t> BlockCount;
};

class ReferenceJob {
 public:
  explicit ReferenceJob(const std::string& hexFile, ReferenceSettings settings = {}) {
    test::TempDir work;
    image_ = SrecCat(hexFile, fmt::format("-fill 0xFF 0 {:#x}", kDemoFlashBytes), work);
    // The data bytes alone (the holes zero): their sum is the file's.
    const std::string data = SrecCat(hexFile, "", work);
    fileSum_ = std::accumulate(data.begin(), data.end(), 0u,
                               [](std::uint32_t s, char c) { return s + std::uint8_t(c); });
    const std::size_t last = image_.find_last_not_of('\xFF');
    usedKB_ =
        static_cast<std::uint16_t>(((last == std::string::npos ? 0 : last) | 0xFFF) + 1) / 1024;
    BuildHeader(settings, hexFile.substr(hexFile.rfind('/') + 1));
  }

  // The chip's flash after programming: 256 KiB, the erased bytes 0xFF.
  const std::string& Image() const { return image_; }
  // The image up to the end of its last 4-KiB block with data: what a download stores.
  std::string UsedImage() const { return image_.substr(0, usedKB_ * 1024u); }

  // Why a chip's flash dump (4 MiB) does not hold the image: "" when it does.
  std::string FlashDifference(const std::string& flash) const {
    if (flash.size() < image_.size()) return fmt::format("{} bytes of flash", flash.size());
    const auto differ = std::mismatch(image_.begin(), image_.end(), flash.begin());
    if (differ.first != image_.end()) {
      return fmt::format("differs at 0x{:08X}", kDemoFlashStart + (differ.first - image_.begin()));
    }
    if (flash.find_first_not_of('\xFF', image_.size()) != std::string::npos) {
      return "written past the chip's flash";
    }
    return "";
  }

  // Where a stored job header differs from the reference, all but its random bytes (the
  // control block's 6 and 10-11, the 64 at 304): "" when nowhere; its check value and sum are
  // checked over its own bytes.
  std::string HeaderDifferences(const std::string& got) const {
    if (got.size() != 512) return fmt::format("{} bytes", got.size());
    std::string wrong;
    for (std::size_t i = 0; i < 508; ++i) {
      const bool random = i == 0x0A || i == 0x0E || i == 0x0F || (i >= 304 && i < 368);
      if (!random && std::uint8_t(got[i]) != header_[i]) wrong += fmt::format("0x{:03X} ", i);
    }
    const auto* g = reinterpret_cast<const std::uint8_t*>(got.data());
    if (Crc16(g, 508) != (g[508] | g[509] << 8)) wrong += "check value ";
    if ((std::accumulate(g, g + 510, 0u) & 0xFFFF) != static_cast<unsigned>(g[510] | g[511] << 8)) {
      wrong += "sum";
    }
    return wrong;
  }

  // The units' check value: per byte, shift right and XOR the byte and, when the low bit was
  // set, 0x4A12.
  static std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
      r = static_cast<std::uint16_t>((r >> 1) ^ p[i] ^ ((r & 1) ? 0x4A12 : 0));
    }
    return r;
  }

 private:
  static std::string SrecCat(const std::string& hexFile, const std::string& fill,
                             const test::TempDir& work) {
    const std::string out = work / "reference.bin";
    const std::string command =
        fmt::format("srec_cat '{}' -intel -offset -{:#x} {} -o '{}' -binary", hexFile,
                    kDemoFlashStart, fill, out);
    if (std::system(command.c_str()) != 0) return "srec_cat failed: " + command;
    return test::TempDir::Read(out);
  }

  void Put(std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  void BuildHeader(const ReferenceSettings& s, const std::string& product) {
    const auto* used = reinterpret_cast<const std::uint8_t*>(image_.data());
    const std::size_t usedBytes = usedKB_ * 1024u;
    const unsigned chipSum = std::accumulate(used, used + usedBytes, 0u) & 0xFFFF;
    // The window's option bytes for this chip: read protection off (A5 5A), erased
    // value/complement pairs, the last pair 8F 70; the sum of the first 24 bytes.
    std::vector<std::uint8_t> optionBytes{0xA5, 0x5A};
    for (int i = 0; i < 8; ++i) optionBytes.insert(optionBytes.end(), {0xFF, 0x00});
    optionBytes.insert(optionBytes.end(), {0x8F, 0x70});
    optionBytes.resize(128, 0xFF);
    const unsigned optionSum = std::accumulate(optionBytes.begin(), optionBytes.begin() + 24, 0u);

    header_.assign(512, 0);
    Put(0, 0x504C575A, 4);    // "ZWLP"
    const std::size_t c = 4;  // the control block
    header_[c + 3] = 26;      // programmer model, family, sub-type
    header_[c + 4] = 0x80;
    header_[c + 5] = 4;
    header_[c + 7] = 0x0F;  // automatic chip detection
    Put(c + 16, usedBytes, 4);
    Put(c + 20, usedKB_, 2);
    Put(c + 22, 256, 2);
    Put(c + 24, 1024, 2);
    header_[c + 29] = 1;
    Put(c + 30, 0x08080000 & 0xFFFF, 2);
    // Flags 1-6: serial numbers little-endian, 3.3 V, option bytes not programmed (the chip has
    // none), reset low, supply off after programming.
    header_[c + 32] = 0x60;
    header_[c + 33] = 0x20;
    Put(c + 38, kDemoFlashStart, 4);
    header_[c + 42] = 100 / 10;  // power-up and reset delays
    header_[c + 43] = 100 / 10;
    header_[c + 44] = static_cast<std::uint8_t>(s.InsertDelayMs / 30);
    header_[c + 46] = 510 / 30;  // remove delay
    Put(c + 48, Crc16(used, usedBytes), 2);
    Put(c + 50, chipSum, 2);
    Put(c + 56, ~optionSum & 0xFFFF, 2);
    Put(c + 58, optionSum & 0xFFFF, 2);
    Put(c + 62, 500 / 10, 2);  // run time
    // Serial numbers: width 4, step 1, address 0xFFF0; no count limit.
    header_[68] = s.SerialNumbers ? 0x0F : 0;
    header_[69] = 4;
    Put(70, 1, 2);
    Put(72, 0x0000FFF0, 4);
    Put(76, s.SnStart, 4);
    Put(80, chipSum, 2);
    Put(82, fileSum_ & 0xFFFF, 2);
    Put(86, s.BlockCount.value_or(0xFFFFFFFF), 4);
    if (s.BlockCount) header_[84] = 0x0F;
    std::copy(optionBytes.begin(), optionBytes.end(), header_.begin() + 112);
    const std::string chip = "CMT4531KCQ6";
    std::copy(chip.begin(), chip.end(), header_.begin() + 240);
    std::copy(product.begin(), product.end(), header_.begin() + 256);
  }

  std::string image_;
  std::uint32_t fileSum_ = 0;
  std::uint16_t usedKB_ = 0;
  std::vector<std::uint8_t> header_;
};

}  // namespace px800::e2e

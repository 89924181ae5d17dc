/*
 * Computes a job's CRC-32 fingerprint. The chip and settings fields are laid out little-endian, in
 * a fixed order, into a byte buffer. The CRC of that buffer is then carried on over the flash
 * bytes sent, the data area and the option bytes. The result is written as eight hex digits and
 * read back from them.
 */
#include "data/JobFingerprint.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "data/Checksums.hpp"

namespace px800::data {
namespace {

// The fields in a fixed order and width, little-endian, each text with its length first.
class Fields {
 public:
  // Writes sizeof(T) bytes, lowest first: a bool adds one byte and a uint32_t four, and a negative
  // value gives its two's-complement low bytes.
  template <typename T>
  Fields& Add(T value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The length prefix keeps neighbouring texts apart, so "ab" then "c" gives other bytes than "a"
  // then "bc".
  Fields& Add(std::string_view text) {
    Add(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  ByteView Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::uint32_t JobFingerprint(const TargetInfo& t, const JobSettings& s, const Images& images,
                             std::string_view rule) {
  Fields f;
  f.Add(std::string_view("px800 job 1"));
  f.Add(std::string_view(t.ChipName)).Add(t.ProgModel).Add(t.ChipFamily).Add(t.ChipSubType);
  f.Add(t.FlashSizeKB).Add(t.EepSize).Add(t.FlashStart).Add(t.EepStart).Add(t.HasOtp);
  f.Add(t.OtpNibble).Add(t.OptionByteCount);
  // The settings the control block and the job header carry.
  f.Add(s.JobFlags1).Add(s.JobFlags2).Add(s.JobFlags3).Add(s.JobFlags4).Add(s.JobFlags5);
  f.Add(s.JobFlags6).Add(s.BlockSize).Add(s.FlashSizeCopy).Add(s.UsedFlashKB).Add(s.AutoDetect);
  f.Add(s.PowerUpDelay).Add(s.ResetDelay).Add(s.InsertDelay).Add(s.RemoveDelay).Add(s.RunTime);
  f.Add(s.PassThroughWord).Add(s.PassThroughByte).Add(s.CountLimitOn);
  // A limit that is switched off adds 0, so a leftover limit value does not change the
  // fingerprint.
  f.Add(s.CountLimitOn ? s.CountLimit : 0u);
  // The serial-number rule; where the numbering stands is not the job.
  f.Add(s.SnEnabled);
  if (s.SnEnabled) f.Add(s.SnStep).Add(s.SnAddress).Add(s.PrjFlags);
  // A job without a rule keeps the value it had before rules existed.
  if (!rule.empty()) f.Add(std::string_view("serial-number rule")).Add(rule);
  std::uint32_t crc = Crc32(f.Bytes());
  // Covers only the first UsedFlashKB KiB, capped at the image size; flash bytes past the used
  // range leave the value unchanged.
  const std::size_t sent =
      std::min<std::size_t>(std::size_t{s.UsedFlashKB} * 1024, images.FlashImage.size());
  crc = Crc32(ByteView(images.FlashImage).first(sent), crc);
  const std::size_t eep = std::min<std::size_t>(t.EepSize, images.EepImage.size());
  crc = Crc32(ByteView(images.EepImage).first(eep), crc);
  if (t.OptionByteCount > 0) crc = Crc32(images.OptionByteImage, crc);
  return crc;
}

std::string FingerprintText(std::uint32_t fingerprint) {
  return fmt::format("{:08X}", fingerprint);
}

std::optional<std::uint32_t> ParseFingerprint(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  // With base 16, from_chars takes neither a sign nor a 0x for this unsigned type. The length is
  // already fixed at eight digits, so every value fits in 32 bits.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace px800::data

#include "data/ProjectFile.hpp"

#include <algorithm>
#include <utility>

namespace px800::data {
namespace {

// The four masks of the format: the texts (A) and the three section tags (B, C, D). Below
// 0x20, so no character of a name (ASCII or GBK) ever equals one and ends its text early.
constexpr std::uint8_t kMaskText = 0x17;
constexpr std::uint8_t kMaskConfigTag = 0x1B;
constexpr std::uint8_t kMaskFlashTag = 0x1D;
constexpr std::uint8_t kMaskOtpTag = 0x1E;

constexpr std::string_view kMagic = "Vantor";
constexpr std::uint8_t kFormat = 2;
constexpr std::size_t kPadSize = 2049;
constexpr std::size_t kKeyEvery = 1024;
constexpr std::size_t kFillerSize = 256;
constexpr std::size_t kMaxFlash = 0x100000;

constexpr std::size_t kModelWidth = 16;
constexpr std::size_t kChipWidth = 20;
constexpr std::size_t kProductWidth = 48;

// Writes the file, summing every byte before the sum field as stored.
class Writer {
 public:
  explicit Writer(const RandomByte& random) : random_(random) {}

  void Byte(std::uint8_t b) {
    out_.push_back(static_cast<char>(b));
    sum_ += b;
  }
  void Zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Byte(0);
  }
  void U16(std::uint32_t v) {
    Byte(static_cast<std::uint8_t>(v));
    Byte(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Text(std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    for (std::size_t i = 0; i < n; ++i) Byte(static_cast<std::uint8_t>(text[i]) ^ kMaskText);
    Zeros(width - n);
  }
  void Tag(std::string_view tag, std::uint8_t mask) {
    for (const char c : tag) Byte(static_cast<std::uint8_t>(c) ^ mask);
  }
  std::uint8_t Random() { return random_(); }
  // Data masked with the pad and a key; with rekey, a fresh key after every 1024 bytes.
  void Masked(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pad,
              bool rekey = true) {
    std::uint8_t key = Random();
    Byte(key);
    std::size_t j = 0;
    for (const std::uint8_t d : data) {
      Byte(d ^ pad[j] ^ key);
      if (++j == kKeyEvery && rekey) {
        key = Random();
        Byte(key);
        j = 0;
      }
    }
  }
  std::uint32_t Sum() const { return sum_; }
  std::string Take() { return std::move(out_); }
  void Raw(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }

 private:
  const RandomByte& random_;
  std::string out_;
  std::uint32_t sum_ = 0;
};

// Reads the file as stored, summing every byte; reading past the end marks it short.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}

  std::uint8_t Byte() {
    if (at_ >= file_.size()) {
      short_ = true;
      return 0;
    }
    const std::uint8_t b = file_[at_++];
    sum_ += b;
    return b;
  }
  void Skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Byte();
  }
  std::uint16_t U16() {
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | static_cast<std::uint32_t>(U16()) << 16;
  }
  // Unmasked characters up to the first zero byte.
  std::string Text(std::size_t width) {
    std::string text;
    bool ended = false;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint8_t b = Byte();
      if (b == 0) ended = true;
      if (!ended) text.push_back(static_cast<char>(b ^ kMaskText));
    }
    return text;
  }
  bool Tag(std::string_view tag, std::uint8_t mask) {
    bool same = true;
    for (const char c : tag) same = (Byte() ^ mask) == static_cast<std::uint8_t>(c) && same;
    return same;
  }
  void Masked(std::span<std::uint8_t> into, std::span<const std::uint8_t> pad, bool rekey = true) {
    std::uint8_t key = Byte();
    std::size_t j = 0;
    for (std::uint8_t& d : into) {
      d = Byte() ^ pad[j] ^ key;
      if (++j == kKeyEvery && rekey) {
        key = Byte();
        j = 0;
      }
    }
  }
  std::uint32_t Sum() const { return sum_; }
  bool Short() const { return short_; }
  // The stored sum, which is not itself summed.
  std::uint32_t StoredSum() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ >= file_.size()) {
        short_ = true;
        break;
      }
      value |= static_cast<std::uint32_t>(file_[at_++]) << (8 * i);
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t at_ = 0;
  std::uint32_t sum_ = 0;
  bool short_ = false;
};

}  // namespace

std::string_view ModelNameOf(std::uint8_t code) {
  switch (code) {
    case 3:
      return "Ostrel200AT";
    case 5:
      return "Ostrel200FSC";
    case 7:
      return "Ostrel200NX";
    case 9:
      return "Ostrel200PIC";
    case 11:
      return "Ostrel200ST8";
    case 13:
      return "Ostrel200MSP";
    case 15:
    case 31:
      return "Ostrel200RS";
    case 16:
      return "Ostrel200CY";
    case 19:
      return "Ostrel200SLB";
    case 21:
      return "Ostrel200EFM";
    case 22:
      return "Ostrel200NFP";
    case 26:
      return "Ostrel200NAT";
    case 27:
    case 44:
      return "Ostrel200MG";
    case 29:
      return "Ostrel200CAR";
    case 32:
      return "Ostrel200XF";
    case 35:
    case 45:
      return "Ostrel200WL";
    case 37:
      return "Ostrel200FJ";
    case 39:
      return "Ostrel200NVT";
    case 46:
      return "Ostrel200AMG";
    case 48:
      return "Ostrel200TW";
    case 51:
      return "Ostrel200SH";
    case 53:
      return "Ostrel200EPS";
    case 54:
      return "Ostrel200APL";
    case 57:
      return "Ostrel200EM";
    case 61:
      return "Ostrel200MPS";
    default:
      return "Ostrel200XXX";
  }
}

std::string_view ProjectResultText(int code) {
  switch (code) {
    case kProjectOk:
      return "Project File Open Success!";
    case kProjectNotVantor:
      return "Not Valid Vantor Project File!";
    default:
      return "Project File Data Has Been Corrupted!";
  }
}

std::string WriteProject(const Project& p, const RandomByte& random) {
  Writer w(random);
  for (const char c : kMagic) w.Byte(static_cast<std::uint8_t>(c));
  w.Byte(kFormat);
  w.Byte(p.ProgModel);
  w.Text(p.ModelName, kModelWidth);
  w.Text(p.ChipName, kChipWidth);
  w.Text(p.ProductName, kProductWidth);
  w.Zeros(32);
  w.U32(p.ChipSum);
  w.U32(p.FileSum);
  w.U32(0);
  w.Zeros(20);
  w.U32(p.CountLimit);
  w.U32(p.FileFirst);
  w.U32(p.FileLast);
  w.Zeros(88);
  w.Byte(p.PrjFlags);
  w.Byte(0);
  w.U32(p.FlashBytes);
  w.U16(p.EepSize);
  w.Zeros(16);
  w.U32(p.FlashStart);
  w.U32(p.EepStart);
  w.U32(p.OptionByteAddress);
  w.Zeros(12);
  w.Byte(0);
  w.Byte(static_cast<std::uint8_t>((p.HasOtp ? 0x80 : 0) | (p.OtpNibble & 0x0F)));
  for (const std::uint16_t v :
       {p.ChipChecksum, p.FlashCrc, p.OtpSum, p.OtpCrc, p.OptionByteSum, p.OptionByteChecksum}) {
    w.U32(v);
  }
  w.Zeros(24);
  std::vector<std::uint8_t> pad(kPadSize);
  for (std::uint8_t& b : pad) {
    b = w.Random();
    w.Byte(b);
  }
  w.Tag("CFG", kMaskConfigTag);
  w.Masked(p.Config, pad, false);  // one key for the whole section
  w.Tag("MFM", kMaskFlashTag);
  w.Masked(std::span(p.Flash).first(std::min<std::size_t>(p.Flash.size(), p.FlashBytes)), pad);
  w.Tag("EEP", kMaskOtpTag);
  const std::uint16_t otpLength = p.HasOtp ? p.EepSize : 0;
  w.U16(otpLength);
  if (otpLength > 0) {
    // The section holds as many bytes as its length says: OTP data it does not have (a
    // project read with a shorter section) is written erased.
    std::vector<std::uint8_t> otp(otpLength, 0xFF);
    std::copy_n(p.Otp.begin(), std::min<std::size_t>(p.Otp.size(), otpLength), otp.begin());
    w.Masked(otp, pad);
  }
  const std::uint32_t sum = w.Sum();
  for (int i = 0; i < 4; ++i) w.Raw(static_cast<std::uint8_t>(sum >> (8 * i)));
  for (std::size_t i = 0; i < kFillerSize; ++i) w.Raw(w.Random());
  return w.Take();
}

ProjectRead ReadProject(std::span<const std::uint8_t> file) {
  ProjectRead read;
  Project& p = read.Contents;
  Reader r(file);
  for (const char c : kMagic) {
    if (r.Byte() != static_cast<std::uint8_t>(c)) {
      read.Code = kProjectNotVantor;
      return read;
    }
  }
  r.Byte();  // the format byte
  p.ProgModel = r.Byte();
  p.ModelName = r.Text(kModelWidth);
  p.ChipName = r.Text(kChipWidth);
  p.ProductName = r.Text(kProductWidth);
  r.Skip(32);
  p.ChipSum = r.U32();
  p.FileSum = r.U32();
  r.U32();  // reserved
  r.Skip(20);
  r.U32();  // the count limit comes from the job header
  p.FileFirst = r.U32();
  p.FileLast = r.U32();
  r.Skip(88);
  p.PrjFlags = r.Byte();
  r.Byte();
  p.FlashBytes = r.U32();
  p.EepSize = r.U16();
  r.Skip(16);
  p.FlashStart = r.U32();
  p.EepStart = r.U32();
  p.OptionByteAddress = r.U32();
  r.Skip(12);
  r.Byte();
  const std::uint8_t otp = r.Byte();
  p.HasOtp = (otp & 0x80) != 0;
  p.OtpNibble = otp & 0x0F;
  for (std::uint16_t* v : {&p.ChipChecksum, &p.FlashCrc, &p.OtpSum, &p.OtpCrc, &p.OptionByteSum,
                           &p.OptionByteChecksum}) {
    *v = static_cast<std::uint16_t>(r.U32());
  }
  r.Skip(24);
  std::vector<std::uint8_t> pad(kPadSize);
  for (std::uint8_t& b : pad) b = r.Byte();

  // A missing tag leaves its section unread; reading goes on with the next tag.
  int code = kProjectOk;
  if (r.Tag("CFG", kMaskConfigTag)) {
    r.Masked(p.Config, pad, false);
  } else {
    code = kProjectNoConfig;
  }
  if (r.Tag("MFM", kMaskFlashTag)) {
    // A file cannot hold more flash than the image does; a larger size is a broken header.
    if (p.FlashBytes > kMaxFlash * 4 || p.FlashBytes > file.size()) {
      code = kProjectBadSum;
    } else {
      p.Flash.resize(p.FlashBytes);
      r.Masked(p.Flash, pad);
    }
  } else {
    code = kProjectNoFlash;
  }
  if (r.Tag("EEP", kMaskOtpTag)) {
    const std::uint16_t length = r.U16();
    if (length > 0) {
      p.Otp.resize(length);
      r.Masked(p.Otp, pad);
    }
  } else {
    code = kProjectNoOtp;
  }
  const std::uint32_t sum = r.Sum();
  const std::uint32_t stored = r.StoredSum();
  if (code == kProjectOk && stored != sum) code = kProjectBadSum;
  // A file that ends before its layout does is as broken as one whose sum differs.
  if (r.Short()) code = kProjectBadSum;
  read.Code = code;
  return read;
}

}  // namespace px800::data

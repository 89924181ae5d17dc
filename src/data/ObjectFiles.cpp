/*
 * Reads Intel HEX and Motorola S-record text into a flash image buffer and an option-byte buffer,
 * reads raw binary into a buffer, and writes a range of a buffer back out as HEX, S-record or raw
 * bytes. ReadLines splits the text into lines and hands each one to ParseHexRecord or
 * ParseSrecRecord. These decode digit pairs through kDigit, send the data bytes by address to the
 * flash buffer, the option-byte buffer or nowhere, note each outcome in the LoadTally, and check
 * the record's check byte. HexBases carries extended addresses from one HEX line to the next, so
 * lines must be parsed in file order. The writers clamp the range with ClampRange, build each
 * record in place in a RecordSink through AppendRecord and PutPairs, and then append the end
 * record.
 */
#include "data/ObjectFiles.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/Checksums.hpp"

namespace px800::data {
namespace {

// No character is refused: '0'..'9' give 0..9, and letters of either case give 10 onward ('F' and
// 'f' both give 15); any other byte gives some value with no error flag.
constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int v = c - 0x30;
    if (c >= 'A' && c <= 'Z') v = c - 0x41 + 10;
    if (c >= 'a' && c <= 'z') v = c - 0x61 + 10;
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(v);
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kDigit = MakeDigitTable();

// High digit first, and the result wraps into a byte: "3A" gives 3 * 16 + 10 = 58.
inline std::uint8_t Pair(const char* p) {
  return static_cast<std::uint8_t>(kDigit[static_cast<std::uint8_t>(p[0])] * 16 +
                                   kDigit[static_cast<std::uint8_t>(p[1])]);
}

// Upper-case digit pairs of every byte, for the writers.
constexpr std::array<char, 512> MakePairTable() {
  // Entry 2*b holds the high digit and entry 2*b+1 the low one, so byte 0xA7 finds 'A' at 334 and
  // '7' at 335.
  std::array<char, 512> t{};
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t b = 0; b < 256; ++b) {
    t[2 * b] = kDigits[b >> 4];
    t[2 * b + 1] = kDigits[b & 15];
  }
  return t;
}

constexpr std::array<char, 512> kPairs = MakePairTable();

// Widens the file's noted address span to cover first..last.
void NoteRange(FileResult& result, std::uint64_t first, std::uint64_t last) {
  result.FileFirst = static_cast<std::uint32_t>(std::min<std::uint64_t>(result.FileFirst, first));
  // The last address is computed in 64 bits and can pass 32 bits, e.g. 0xFFFFFFF0 + 32 - 1 =
  // 0x10000000F, so it is clamped before narrowing.
  const std::uint64_t clampedLast = std::min<std::uint64_t>(last, 0xFFFFFFFF);
  result.FileLast =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(result.FileLast, clampedLast));
}

// HEX adds only Stored to FileSum, while S-record adds All, so both sums are kept.
struct Taken {
  unsigned All = 0;          // every data byte, for the record's check
  std::uint32_t Stored = 0;  // those that went into the buffer
};

// Decodes count data bytes from hex digits and stores those that land inside buffer (from
// index on) when store is set.
Taken TakeBytes(const char* digits, std::size_t count, std::span<std::uint8_t> buffer,
                std::uint64_t index, bool store) {
  Taken taken;
  // Written as size - index >= count so that index + count cannot overflow.
  if (store && index < buffer.size() && buffer.size() - index >= count) {
    std::uint8_t* out = buffer.data() + index;  // the common case: the whole record fits
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t b = Pair(digits + 2 * k);
      out[k] = b;
      taken.All += b;
    }
    taken.Stored = taken.All;
    return taken;
  }
  // Partial or non-storing case: each byte is still summed for the check, and a byte is stored
  // only while its index is inside the buffer. With store false, Stored stays 0.
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t b = Pair(digits + 2 * k);
    taken.All += b;
    if (store && index + k < buffer.size()) {
      buffer[index + k] = b;
      taken.Stored += b;
    }
  }
  return taken;
}

// Decodes and stores a record's data bytes at index of buffer and notes in the tally where
// they went: stored (or, for the option-byte image, taken as option bytes) as far as the
// buffer reaches, dropped beyond.
enum class Into { Flash, OptionBytes };
// fit is how many bytes landed. With a 0x100-byte buffer, index 0xF8 and count 16, fit is 8, so 8
// bytes are tallied as stored and 8 as dropped, starting at address + 8.
Taken Place(const char* digits, std::size_t count, std::span<std::uint8_t> buffer,
            std::uint64_t index, std::uint64_t address, Into into, LoadTally& tally) {
  const Taken taken = TakeBytes(digits, count, buffer, index, true);
  const std::uint64_t fit =
      index < buffer.size() ? std::min<std::uint64_t>(count, buffer.size() - index) : 0;
  if (into == Into::Flash) {
    tally.Stored(address, index, fit);
  } else {
    tally.OptionBytes(address, fit);
  }
  tally.Dropped(address + fit, count - fit);
  return taken;
}

// The end of the line that starts at p: the first CR or LF. The LF is looked for with memchr
// (many bytes at a time); a CR before it, the only other end, with memchr over the line.
const char* LineEnd(const char* p, const char* end) {
  const auto* lf =
      static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* limit = lf != nullptr ? lf : end;
  const auto* cr =
      static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p)));
  // For "\r\n" this returns the CR, and ReadLines steps over both bytes.
  return cr != nullptr ? cr : limit;
}

// Calls parse for every line of text, reports bad lines, stops where told.
template <typename ParseLine, typename IsEndLine>
FileResult ReadLines(std::string_view text, const BadLineHandler& onBadLine, ParseLine parse,
                     IsEndLine isEnd) {
  FileResult result;
  // Line numbers start at 1 and count every line, short or not, so the handler's number matches
  // the text.
  std::size_t lineNumber = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* eol = LineEnd(p, end);
    const char* next = eol;
    if (next < end && *next == '\r') ++next;
    if (next < end && *next == '\n') ++next;
    const std::string_view line(p, static_cast<std::size_t>(eol - p));
    p = next;
    ++lineNumber;
    // Blank and near-empty lines are skipped without being counted as bad.
    if (line.size() < 3) continue;
    // The end line is tested before parsing, so it is never parsed itself, and nothing after it is
    // read.
    if (isEnd(line)) break;
    const int code = parse(line, result);
    if (code == kRecordOk) continue;
    ++result.BadLines;
    // With no handler, every bad line is counted and reading goes on.
    if (onBadLine && onBadLine(lineNumber, code) == BadLineAnswer::Stop) {
      result.Stopped = true;
      break;
    }
  }
  return result;
}

// One record: the prefix (":" or "S<type>"), the head bytes (count, address, type) and the
// data bytes as digit pairs, then the check byte the format computes from their sum.
// The digit pairs of bytes at out, and their sum.
inline unsigned PutPairs(char* out, const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  unsigned sum = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: each nibble n becomes '0' + n, and 7 more from 10 on ('A'..'F').
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letters = _mm_set1_epi8('A' - '0' - 10);
  // Turns a nibble into its digit: 3 becomes '3'; 10 becomes '0' + 10 + 7 = 'A'. The signed
  // compare is enough because nibbles only reach 15.
  const auto digits = [&](__m128i n) {
    return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters));
  };
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // The sum of absolute differences against zero adds the 16 bytes into two 64-bit lanes.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_setzero_si128()));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
    const __m128i low = _mm_and_si128(v, low4);
    // Interleaving the high and low nibbles of the first eight bytes puts each byte's high digit
    // before its low digit.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                     digits(_mm_unpackhi_epi8(high, low)));
  }
  // Adds the two lane sums; the scalar loop below then continues from this sum.
  sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                              _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
  // The tail under 16 bytes, or every byte when SSE2 is absent.
  for (; i < count; ++i) {
    std::memcpy(out + 2 * i, &kPairs[2 * std::size_t{bytes[i]}], 2);
    sum += bytes[i];
  }
  return sum;
}

// The longest record of either format.
constexpr std::size_t kLongestRecord = 2 + 2 * (8 + 255 + 1) + 2;

// Where a writer makes its records: a buffer of its own, handed to the flush, or else to out,
// whenever it fills, so a record is made in place and copied no more than once.
class RecordSink {
 public:
  // The buffer holds up to kFlushSize plus one longest record, so a small output gets a small
  // buffer. Because Hand empties it, Room always has space for a full record even when total
  // underestimates.
  RecordSink(std::string& out, const Flush& flush, std::size_t total)
      : out_(out),
        flush_(flush),
        size_(std::min(total, kFlushSize) + kLongestRecord),
        buffer_(new char[size_]) {}
  RecordSink(const RecordSink&) = delete;
  RecordSink& operator=(const RecordSink&) = delete;

  // Room for one record; Took says how much of it the record used.
  char* Room() {
    if (length_ + kLongestRecord > size_ || length_ >= kFlushSize) Hand();
    return buffer_.get() + length_;
  }
  void Took(std::size_t bytes) { length_ += bytes; }
  // The last piece, to out.
  void Finish() {
    // The last piece goes to out even when a flush is set, so out ends with the tail that the
    // flush never sees.
    out_.append(buffer_.get(), length_);
    length_ = 0;
  }

 private:
  void Hand() {
    const std::string_view piece(buffer_.get(), length_);
    if (flush_) {
      flush_(piece);
    } else {
      out_.append(piece);
    }
    length_ = 0;
  }

  std::string& out_;
  // Held by reference, so the Flush and out must outlive the sink.
  const Flush& flush_;
  std::size_t size_;
  std::unique_ptr<char[]> buffer_;  // not cleared: records fill it
  std::size_t length_ = 0;
};

template <typename CheckOfSum>
void AppendRecord(RecordSink& sink, std::string_view prefix, const std::uint8_t* head,
                  std::size_t headLength, const std::uint8_t* data, std::size_t dataLength,
                  CheckOfSum check) {
  // Layout: the prefix, the head pairs, the data pairs, then the check pair and CRLF; the check
  // covers the head and data sums only.
  char* const line = sink.Room();
  char* p = line;
  std::memcpy(p, prefix.data(), prefix.size());
  p += prefix.size();
  unsigned sum = PutPairs(p, head, headLength);
  p += 2 * headLength;
  sum += PutPairs(p, data, dataLength);
  p += 2 * dataLength;
  const std::uint8_t last = check(sum);
  PutPairs(p, &last, 1);
  // The check pair takes p[0] and p[1], so CRLF follows at p[2] and p[3].
  p[2] = '\r';
  p[3] = '\n';
  sink.Took(static_cast<std::size_t>(p + 4 - line));
}

// Two's complement of the low byte: a sum of 0x1F3 gives 0x100 - 0xF3 = 0x0D; a low byte of 0
// wraps back to 0.
std::uint8_t HexCheck(unsigned sum) {
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}
// One's complement of the low byte: a sum of 0x1F3 gives 0x0C.
std::uint8_t SrecCheck(unsigned sum) {
  return static_cast<std::uint8_t>(~sum);
}

// The range of addresses the writers can take from the buffer.
bool ClampRange(ByteView buffer, std::uint32_t base, std::uint32_t& first, std::uint32_t& last) {
  // An empty buffer yields nothing, whatever the range.
  if (buffer.empty()) return false;
  first = std::max(first, base);
  // Computed in 64 bits so base + size - 1 cannot wrap. For base 0x08000000 and 0x10000 bytes,
  // last is cut to 0x0800FFFF, and first is raised to at least base.
  const std::uint64_t bufferLast = std::uint64_t{base} + buffer.size() - 1;
  last = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, bufferLast));
  return first <= last;
}

}  // namespace

// No validation; the pair goes through the same table as the parsers.
std::uint8_t HexPairToByte(char high, char low) {
  const char digits[2] = {high, low};
  return Pair(digits);
}

int ParseHexRecord(std::string_view line, const LoadTarget& target, HexBases& bases,
                   FileResult& result) {
  if (line.empty() || line[0] != ':') return kRecordNoMark;
  // Nine characters are ":", count, address and type; the check byte is looked for later.
  if (line.size() < 9) return kRecordShort;
  const char* p = line.data();
  const std::uint8_t count = Pair(p + 1);
  const std::uint8_t addressHigh = Pair(p + 3);
  const std::uint8_t addressLow = Pair(p + 5);
  const std::uint8_t type = Pair(p + 7);
  unsigned sum = count + addressHigh + addressLow + type;
  // A record with no data is accepted as is, whatever its type, and its check byte is not read.
  if (count == 0) return kRecordOk;

  // The two bases are kept separately and added together for data records. For example, segment
  // value 0x1000 gives 0x10000, and linear value 0x0800 gives 0x08000000.
  if (type == 0x02 || type == 0x04) {
    if (addressHigh != 0 || addressLow != 0) return kRecordBadExtAddress;
    // Fifteen characters cover the head, two data bytes and the check byte; the value is read from
    // fixed positions whatever the count says.
    if (line.size() < 15) return kRecordShort;
    const std::uint8_t high = Pair(p + 9);
    const std::uint8_t low = Pair(p + 11);
    const std::uint32_t value = static_cast<std::uint32_t>(high << 8 | low);
    if (type == 0x02) {
      bases.SegmentBase = value * 16;
    } else {
      bases.LinearBase = value << 16;
    }
    sum += high + low + Pair(p + 13);
    return (sum & 0xFF) != 0 ? kRecordChecksum : kRecordOk;
  }
  // End and start-address records are accepted without their check byte being read.
  if (type == 0x01 || type == 0x03 || type == 0x05) return kRecordOk;
  if (type != 0x00) return kRecordBadHexType;

  if (line.size() < 9 + 2 * std::size_t{count} + 2) return kRecordShort;
  // The sum is taken in 32 bits and wraps past 0xFFFFFFFF.
  const std::uint32_t address = bases.LinearBase + bases.SegmentBase +
                                static_cast<std::uint32_t>(addressHigh << 8 | addressLow);
  const char* digits = p + 9;
  const std::uint32_t base = target.Base;
  Taken taken;
  LoadTally& tally = result.Tally;
  // With base 0x08000000 the mask leaves 0, so an image linked at 0x100 goes to index 0x100.
  if (address < base) {
    // Images linked at address 0 land at the start of a flash that begins higher up.
    NoteRange(result, address, std::uint64_t{address} + count - 1);
    taken = Place(digits, count, target.Buffer, address - (base & 0x00FFFFFF), address, Into::Flash,
                  tally);
  } else if (address >= target.OptionByteAddress &&
             address - target.OptionByteAddress < kOptionByteWindow) {
    // The offset into the option-byte window is taken modulo 256, so offset 0x110 lands at 0x10.
    const std::uint32_t offset = (address - target.OptionByteAddress) % 256;
    taken = Place(digits, count, target.OptionBytes, offset, address, Into::OptionBytes, tally);
  } else if (address - base > kMaxFlashOffset) {
    taken = TakeBytes(digits, count, target.Buffer, 0, false);  // checked, not stored
    tally.Dropped(address, count);
  } else {
    NoteRange(result, address, std::uint64_t{address} + count - 1);
    taken = Place(digits, count, target.Buffer, address - base, address, Into::Flash, tally);
  }
  // HEX adds only the stored bytes to FileSum.
  result.FileSum += taken.Stored;
  sum += taken.All;
  // The check byte comes right after the data, and the low byte of the whole sum must be 0.
  sum += Pair(digits + 2 * std::size_t{count});
  return (sum & 0xFF) != 0 ? kRecordChecksum : kRecordOk;
}

int ParseSrecRecord(std::string_view line, const LoadTarget& target, FileResult& result) {
  if (line.empty() || line[0] != 'S') return kRecordNoMark;
  if (line.size() < 4) return kRecordShort;
  const char* p = line.data();
  // A non-digit gives some other value, which reaches the default case.
  const int type = p[1] - '0';
  // The count covers the address bytes, the data bytes and the check byte.
  const std::uint8_t count = Pair(p + 2);
  std::size_t addressBytes = 0;
  switch (type) {
    case 0:
    case 5:
    case 6:  // record counts, header and start addresses carry no data
    case 7:
    case 8:
    case 9:
      return kRecordOk;
    case 1:
    case 2:
    case 3:
      // S1, S2 and S3 carry 2, 3 and 4 address bytes.
      addressBytes = static_cast<std::size_t>(type) + 1;
      break;
    default:
      return kRecordUnhandledType;
  }
  // count >= addressBytes + 2 requires at least one data byte. S1 with count 0x13 holds 19 - 1 - 2
  // = 16 data bytes.
  if (line.size() < 4 + 2 * std::size_t{count} || count < addressBytes + 2) return kRecordShort;
  const std::size_t dataBytes = count - 1 - addressBytes;

  unsigned sum = count;
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < addressBytes; ++i) {
    const std::uint8_t b = Pair(p + 4 + 2 * i);
    address = address << 8 | b;
    sum += b;
  }
  // Unlike HEX, the range is noted before routing, so option-byte and dropped data widen it too.
  NoteRange(result, address, std::uint64_t{address} + dataBytes - 1);

  const char* digits = p + 4 + 2 * addressBytes;
  const std::uint32_t base = target.Base;
  Taken taken;
  LoadTally& tally = result.Tally;
  // Here the option-byte window is tested before address < base, and its offset is not taken
  // modulo 256.
  if (address >= target.OptionByteAddress &&
      address - target.OptionByteAddress < kOptionByteWindow) {
    taken = Place(digits, dataBytes, target.OptionBytes, address - target.OptionByteAddress,
                  address, Into::OptionBytes, tally);
  } else if (address < base) {
    taken = Place(digits, dataBytes, target.Buffer, address - (base & 0x00FFFFFF), address,
                  Into::Flash, tally);
  } else if (address - base <= kMaxFlashOffset) {
    taken = Place(digits, dataBytes, target.Buffer, address - base, address, Into::Flash, tally);
  } else {
    // Beyond the image the bytes are only summed.
    taken = TakeBytes(digits, dataBytes, target.Buffer, 0, false);
    tally.Dropped(address, dataBytes);
  }
  result.FileSum += taken.All;  // every data byte, stored or not
  sum += taken.All;
  sum += Pair(digits + 2 * dataBytes);
  // The one's complement check makes the low byte of the whole sum 0xFF.
  return (sum & 0xFF) != 0xFF ? kRecordChecksum : kRecordOk;
}

FileResult ReadHexFile(std::string_view text, const LoadTarget& target,
                       const BadLineHandler& onBadLine) {
  // Fresh bases for each file, shared across its lines through the capture.
  HexBases bases;
  return ReadLines(
      text, onBadLine,
      [&](std::string_view line, FileResult& result) {
        return ParseHexRecord(line, target, bases, result);
      },
      [](std::string_view line) { return line == ":00000001FF" || line == ":00FFFF0101"; });
}

FileResult ReadSrecFile(std::string_view text, const LoadTarget& target,
                        const BadLineHandler& onBadLine) {
  return ReadLines(
      text, onBadLine,
      [&](std::string_view line, FileResult& result) {
        return ParseSrecRecord(line, target, result);
      },
      [](std::string_view) { return false; });
}

BinResult ReadBinFile(ByteView file, std::span<std::uint8_t> buffer, std::size_t start) {
  BinResult result;
  // A start at or past the end of the buffer gives a zero count and sum.
  if (start >= buffer.size()) return result;
  // Copies as much of the file as fits, and Sum32 covers only the copied bytes.
  result.Count = std::min(file.size(), buffer.size() - start);
  std::memcpy(buffer.data() + start, file.data(), result.Count);
  result.Sum = Sum32(file.first(result.Count));
  return result;
}

// Takes buffer indices with base 0; an inverted or out-of-range request gives an empty view.
ByteView BinFileBytes(ByteView buffer, std::uint32_t firstIndex, std::uint32_t lastIndex) {
  if (!ClampRange(buffer, 0, firstIndex, lastIndex)) return {};
  return buffer.subspan(firstIndex, std::size_t{lastIndex} - firstIndex + 1);
}

void WriteBinFile(std::string& out, ByteView buffer, std::uint32_t firstIndex,
                  std::uint32_t lastIndex) {
  const ByteView bytes = BinFileBytes(buffer, firstIndex, lastIndex);
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteHexFile(std::string& out, ByteView buffer, std::uint32_t base, std::uint32_t lastAddress,
                  std::uint32_t firstAddress, const Flush& flush) {
  // The choice is made from the requested last address, before clamping. Linear files get 32-byte
  // records, and segment-free 16-bit files get 16-byte ones.
  const bool linear = lastAddress > 0xFFFF;
  std::uint32_t first = firstAddress;
  std::uint32_t last = lastAddress;
  if (ClampRange(buffer, base, first, last)) {
    const std::size_t bytes = std::size_t{last} - first + 1;
    // Only a size hint for the sink's buffer.
    RecordSink sink(out, flush, bytes / 16 * 45 + bytes * 2 + 64);
    const auto extended = [&](std::uint32_t address) {
      const std::uint8_t head[] = {2,
                                   0,
                                   0,
                                   4,
                                   static_cast<std::uint8_t>(address >> 24),
                                   static_cast<std::uint8_t>(address >> 16)};
      AppendRecord(sink, ":", head, sizeof head, nullptr, 0, HexCheck);
    };
    // The first extended address comes before any data record.
    if (linear) extended(first);
    const std::size_t recordSize = linear ? 32 : 16;
    std::uint64_t address = first;
    while (address <= last) {
      // A record never crosses a 64-KiB boundary; after one, an extended address follows.
      const std::size_t count = static_cast<std::size_t>(
          std::min<std::uint64_t>({recordSize, last - address + 1, 0x10000 - (address & 0xFFFF)}));
      const std::uint8_t head[] = {static_cast<std::uint8_t>(count),
                                   static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address), 0};
      AppendRecord(sink, ":", head, sizeof head, buffer.data() + (address - base), count, HexCheck);
      address += count;
      // An extended address is written only when more data follows the boundary.
      if (linear && (address & 0xFFFF) == 0 && address <= last) {
        extended(static_cast<std::uint32_t>(address));
      }
    }
    sink.Finish();
  }
  // The end record is appended even when the range holds nothing.
  out.append(":00000001FF\r\n");
}

void WriteSrecFile(std::string& out, ByteView buffer, std::uint32_t base, std::uint32_t lastAddress,
                   std::uint32_t firstAddress, const Flush& flush) {
  std::size_t addressBytes = 4;
  std::string_view type = "S3";
  std::string_view end = "S70500000000FA\r\n";
  // The address width follows lastAddress: up to 0xFFFF gives S1/S9, up to 0xFFFFFF gives S2/S8,
  // and anything higher gives S3/S7.
  if (lastAddress <= 0xFFFF) {
    addressBytes = 2;
    type = "S1";
    end = "S9030000FC\r\n";
  } else if (lastAddress <= 0xFFFFFF) {
    addressBytes = 3;
    type = "S2";
    end = "S804000000FB\r\n";
  }
  std::uint32_t first = firstAddress;
  std::uint32_t last = lastAddress;
  if (ClampRange(buffer, base, first, last)) {
    const std::size_t bytes = std::size_t{last} - first + 1;
    RecordSink sink(out, flush, bytes / 32 * 20 + bytes * 2 + 64);
    std::uint64_t address = first;
    while (address <= last) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(32, last - address + 1));
      // The count is data + address + 1 check byte, so 32 data bytes in S3 give 37 (0x25). The
      // address follows it big endian, and unused head bytes stay zero.
      std::uint8_t head[5] = {static_cast<std::uint8_t>(count + addressBytes + 1)};
      for (std::size_t i = 0; i < addressBytes; ++i) {
        head[1 + i] = static_cast<std::uint8_t>(address >> (8 * (addressBytes - 1 - i)));
      }
      AppendRecord(sink, type, head, 1 + addressBytes, buffer.data() + (address - base), count,
                   SrecCheck);
      address += count;
    }
    sink.Finish();
  }
  out.append(end);
}

}  // namespace px800::data

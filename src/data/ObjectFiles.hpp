#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "data/Checksums.hpp"
#include "data/LoadTally.hpp"

namespace px800::data {

// Result codes of one HEX or S-record line.
inline constexpr int kRecordOk = 0;             // accepted or ignored
inline constexpr int kRecordNoMark = 1;         // does not start with ':' or 'S'
inline constexpr int kRecordUnhandledType = 2;  // S4, or a type that is not a digit
inline constexpr int kRecordBadExtAddress = 3;  // HEX type 02 or 04 with an address
inline constexpr int kRecordChecksum = 4;
inline constexpr int kRecordBadHexType = 5;  // HEX type 6 or above
inline constexpr int kRecordShort = 6;       // shorter than its count, or no data bytes

inline constexpr std::uint32_t kOptionByteWindow = 0x200;
// Flash addresses from the base up to this offset are stored.
inline constexpr std::uint32_t kMaxFlashOffset = 0x3FFFFF;

// Where a reader puts what it takes: the image (index = address - Base) and the option-byte
// image, which takes whatever falls into the option-byte window. Bytes that fall outside
// their buffer are never stored.
struct LoadTarget {
  std::span<std::uint8_t> Buffer;
  std::uint32_t Base = 0;
  std::span<std::uint8_t> OptionBytes;
  std::uint32_t OptionByteAddress = 0x1FFFF800;
};

// What a reader found. FileSum wraps modulo 2^32.
struct FileResult {
  std::uint32_t FileSum = 0;
  std::uint32_t FileFirst = 0xFFFFFFFF;  // lowest target address written
  std::uint32_t FileLast = 0;            // highest target address written
  std::size_t BadLines = 0;
  bool Stopped = false;  // stopped at a bad line
  LoadTally Tally;       // where the data bytes went
};

enum class BadLineAnswer { GoOn, Stop };
// Asked for every bad line with its number (from 1) and its code; no handler means go on.
using BadLineHandler = std::function<BadLineAnswer(std::size_t lineNumber, int code)>;

// Two characters to one byte, without a validity check: a bad digit shows up as a checksum
// error. Letters count from 10; any other character counts as character - '0'.
std::uint8_t HexPairToByte(char high, char low);

struct HexBases {
  std::uint32_t SegmentBase = 0;  // type 02 value x 16
  std::uint32_t LinearBase = 0;   // type 04 value x 65536
};

int ParseHexRecord(std::string_view line, const LoadTarget& target, HexBases& bases,
                   FileResult& result);
int ParseSrecRecord(std::string_view line, const LoadTarget& target, FileResult& result);

// Whole files, one line at a time; a line ends at LF, CR LF or a lone CR. Lines shorter than
// three characters are skipped; a HEX file ends at ":00000001FF" or ":00FFFF0101".
FileResult ReadHexFile(std::string_view text, const LoadTarget& target,
                       const BadLineHandler& onBadLine);
FileResult ReadSrecFile(std::string_view text, const LoadTarget& target,
                        const BadLineHandler& onBadLine);

// A binary file goes to consecutive indexes from start, as much of it as the buffer holds
// from there.
struct BinResult {
  std::size_t Count = 0;  // bytes taken
  std::uint32_t Sum = 0;  // their sum
};
BinResult ReadBinFile(ByteView file, std::span<std::uint8_t> buffer, std::size_t start);

// Writers append to out. Buffer index = address - base; the range is cut to the buffer.
// A text writer given flush hands its text to it in pieces of kFlushSize bytes or more as it
// makes them, and appends only the last piece to out, so a large image never needs its whole
// text in memory.
inline constexpr std::size_t kFlushSize = 256 << 10;
using Flush = std::function<void(std::string_view piece)>;
// A binary file holds buffer[firstIndex..lastIndex] as they are (nothing when last < first).
ByteView BinFileBytes(ByteView buffer, std::uint32_t firstIndex, std::uint32_t lastIndex);
void WriteBinFile(std::string& out, ByteView buffer, std::uint32_t firstIndex,
                  std::uint32_t lastIndex);
void WriteHexFile(std::string& out, ByteView buffer, std::uint32_t base, std::uint32_t lastAddress,
                  std::uint32_t firstAddress, const Flush& flush = {});
void WriteSrecFile(std::string& out, ByteView buffer, std::uint32_t base, std::uint32_t lastAddress,
                   std::uint32_t firstAddress, const Flush& flush = {});

}  // namespace px800::data

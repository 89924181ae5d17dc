/*
 * Reads a record file that may still be growing, one complete line at a time, from a saved
 * FilePosition. Open checks the path and seeks to the saved offset, or to the start when the file
 * has become shorter than that offset. Next looks for a newline in the buffer and calls Fill for
 * another chunk when none is there. A tail without its newline stays buffered and is not given.
 * position_ moves only past lines already given, so a caller can save Position and open there
 * again.
 */
#include "central/OutboxReader.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "central/RecordLine.hpp"

namespace px800::central {
namespace {

// 64 << 10 is 65,536 bytes read per Fill.
constexpr std::size_t kChunk = std::size_t{64} << 10;

}  // namespace

bool OutboxReader::Open(const std::string& path, FilePosition from, bool& restarted,
                        std::string& error) {
  path_ = path;
  restarted = false;
  // A path is UTF-8 on every system (u8path: not the Windows code page).
  const std::filesystem::path name = std::filesystem::u8path(path);
  std::error_code ec;
  const auto status = std::filesystem::status(name, ec);
  if (ec) {
    error = fmt::format("Cannot read {}: {}", path, ec.message());
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = fmt::format("{} is not a file", path);
    return false;
  }
  file_.open(name, std::ios::binary);
  const std::uint64_t size = std::filesystem::file_size(name, ec);
  if (!file_ || ec) {
    error = fmt::format("Cannot read {}: {}", path, ec ? ec.message() : std::strerror(errno));
    return false;
  }
  // A saved offset of 5000 with a file now 1200 bytes long starts over at byte 0 with a line count
  // of 0.
  if (size < from.Offset) {
    from = {};
    restarted = true;
  }
  if (!file_.seekg(static_cast<std::streamoff>(from.Offset))) {
    error = fmt::format("Cannot read {}: cannot seek to byte {}", path, from.Offset);
    return false;
  }
  position_ = from;
  return true;
}

bool OutboxReader::Fill(std::string& error) {
  // Given bytes are dropped only once they are at least half the buffer. With 70,000 bytes held
  // and start_ at 40,000, the first 40,000 go.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kChunk);
  file_.read(buffer_.data() + had, static_cast<std::streamsize>(kChunk));
  const std::streamsize got = file_.gcount();
  if (file_.bad()) {
    buffer_.resize(had);
    error = fmt::format("Cannot read {}: {}", path_, std::strerror(errno));
    return false;
  }
  // At the end for now: the next look reads what was added since.
  if (file_.eof()) file_.clear();
  buffer_.resize(had + static_cast<std::size_t>(got));
  // Only a read that brings nothing marks the end; a short read still counts as data.
  end_ = got == 0;
  return true;
}

bool OutboxReader::Next(OutboxLine& line, std::string& error) {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', start_ + searched_);
    if (newline != std::string::npos) {
      const std::size_t length = newline - start_;
      line.Number = ++position_.Lines;
      // Length counts the bytes of an overlong line dropped by earlier passes too. The +1 below
      // steps over the newline.
      line.Length = skipped_ + length;
      line.TooLong = skipped_ > 0 || length > kMaxLineBytes;
      line.Text = line.TooLong ? std::string() : buffer_.substr(start_, length);
      position_.Offset += line.Length + 1;
      start_ = newline + 1;
      searched_ = 0;
      skipped_ = 0;
      return true;
    }
    // Remembering the bytes already scanned keeps the next find from scanning them again.
    searched_ = buffer_.size() - start_;
    // A line this long is no record line: keep counting its bytes, not keeping them.
    if (searched_ > kMaxLineBytes) {
      skipped_ += searched_;
      buffer_.clear();
      start_ = 0;
      searched_ = 0;
    }
    if (end_) return false;
    if (!Fill(error)) return false;
    // This stops when the read added nothing past the bytes already searched.
    if (end_ && buffer_.size() - start_ == searched_) return false;
  }
}

}  // namespace px800::central

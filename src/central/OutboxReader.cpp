#include "central/OutboxReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "central/RecordLine.hpp"

namespace px800::central {
namespace {

constexpr std::size_t kChunk = std::size_t{64} << 10;

}  // namespace

OutboxReader::~OutboxReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutboxReader::Open(const std::string& path, FilePosition from, bool& restarted,
                        std::string& error) {
  path_ = path;
  restarted = false;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error = fmt::format("Cannot read {}: {}", path, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = fmt::format("{} is not a file", path);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) < from.Offset) {
    from = {};
    restarted = true;
  }
  if (::lseek(fd_, static_cast<off_t>(from.Offset), SEEK_SET) < 0) {
    error = fmt::format("Cannot read {}: {}", path, std::strerror(errno));
    return false;
  }
  position_ = from;
  return true;
}

bool OutboxReader::Fill(std::string& error) {
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kChunk);
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_.data() + had, kChunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    buffer_.resize(had);
    error = fmt::format("Cannot read {}: {}", path_, std::strerror(errno));
    return false;
  }
  buffer_.resize(had + static_cast<std::size_t>(got));
  end_ = got == 0;
  return true;
}

bool OutboxReader::Next(OutboxLine& line, std::string& error) {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', start_ + searched_);
    if (newline != std::string::npos) {
      const std::size_t length = newline - start_;
      line.Number = ++position_.Lines;
      line.Length = skipped_ + length;
      line.TooLong = skipped_ > 0 || length > kMaxLineBytes;
      line.Text = line.TooLong ? std::string() : buffer_.substr(start_, length);
      position_.Offset += line.Length + 1;
      start_ = newline + 1;
      searched_ = 0;
      skipped_ = 0;
      return true;
    }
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
    if (end_ && buffer_.size() - start_ == searched_) return false;
  }
}

}  // namespace px800::central

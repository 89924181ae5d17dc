#include "data/FileIo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace px800::data {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// Closes its descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error) {
  contents = FileContents{};
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = fmt::format("Cannot open file \"{}\": {}", path, Reason(errno));
    return false;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    error = fmt::format("Cannot read file \"{}\": {}", path,
                        S_ISDIR(info.st_mode) ? Reason(EISDIR) : Reason(errno));
    return false;
  }
  // The size is a hint: a file that grows or shrinks while it is read is read to its end.
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t length = 0;
  for (;;) {
    if (length == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), data.get(), length);
      data = std::move(larger);
      capacity *= 2;
    }
    const ssize_t got = ::read(fd.Get(), data.get() + length, capacity - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = fmt::format("Cannot read file \"{}\": {}", path, Reason(errno));
      return false;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  contents.data_ = std::move(data);
  contents.size_ = length;
  return true;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
  }
}

bool AtomicFile::Open(std::string& error) {
  temporary_ = path_ + ".XXXXXX";
  fd_ = ::mkstemp(temporary_.data());
  if (fd_ < 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(errno));
    return false;
  }
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) writeError_ = errno;
  return true;
}

void AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0 || writeError_ != 0) return;
  if (!WriteAll(fd_, bytes)) writeError_ = errno;
}

bool AtomicFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = fmt::format("Cannot write file \"{}\": it was not opened", path_);
    return false;
  }
  int reason = writeError_;
  if (::close(std::exchange(fd_, -1)) != 0 && reason == 0) reason = errno;
  if (reason == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) reason = errno;
  if (reason != 0) {
    ::unlink(temporary_.c_str());
    error = fmt::format("Cannot write file \"{}\": {}", path_, Reason(reason));
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
  AtomicFile file(path);
  if (!file.Open(error)) return false;
  file.Write(contents);
  return file.Commit(error);
}

}  // namespace px800::data

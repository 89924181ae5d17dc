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

std::string Reason(int error) { return std::strerror(error); }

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

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error) {
  contents.clear();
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
  // The size is a hint: a file that grows or shrinks while read is read to its end.
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  std::string data;
  data.resize(capacity);
  std::size_t length = 0;
  for (;;) {
    if (length == data.size()) data.resize(data.size() * 2);
    const ssize_t got = ::read(fd.Get(), data.data() + length, data.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = fmt::format("Cannot read file \"{}\": {}", path, Reason(errno));
      return false;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  data.resize(length);
  contents = std::move(data);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error) {
  std::string temporary = path + ".XXXXXX";
  Fd fd(::mkstemp(temporary.data()));
  if (fd.Get() < 0) {
    error = fmt::format("Cannot write file \"{}\": {}", path, Reason(errno));
    return false;
  }
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const bool ok = ::fchmod(fd.Get(), 0666 & ~mask) == 0 && WriteAll(fd.Get(), contents);
  const int writeError = errno;
  const bool closed = ::close(fd.Release()) == 0;
  if (!ok || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int reason = !ok ? writeError : errno;
    ::unlink(temporary.c_str());
    error = fmt::format("Cannot write file \"{}\": {}", path, Reason(reason));
    return false;
  }
  return true;
}

}  // namespace px800::data

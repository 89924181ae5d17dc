/*
 * Locks one byte of the ledger's lock file per session with Linux open-file-description locks: the
 * lock belongs to the descriptor opened here, so two opens in one process do not share it, and
 * closing it or ending the process drops it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/SerialLedgerSystem.hpp"

namespace px800::app::platform {
namespace {

struct flock ByteAt(std::int64_t offset) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return lock;
}

}  // namespace

int OpenLockFile(const std::filesystem::path& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) why = std::strerror(errno);
  return fd;
}

void CloseLockFile(int file) {
  ::close(file);
}

bool LockByte(int file, std::int64_t offset, std::string& why) {
  struct flock lock = ByteAt(offset);
  // F_OFD_SETLK does not wait: a byte held by another open fails at once.
  if (::fcntl(file, F_OFD_SETLK, &lock) == 0) return true;
  why = std::strerror(errno);
  return false;
}

bool ByteLockedElsewhere(int file, std::int64_t offset) {
  struct flock lock = ByteAt(offset);
  if (::fcntl(file, F_OFD_GETLK, &lock) != 0) return true;  // unknown: leave it be
  return lock.l_type != F_UNLCK;
}

std::int64_t ProcessId() {
  return ::getpid();
}

}  // namespace px800::app::platform

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "app/SerialLedgerSystem.hpp"
#include "data/FileSystem.hpp"

namespace px800::app::platform {
namespace {

HANDLE HandleOf(int file) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(file));
}

OVERLAPPED ByteAt(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

std::string LastReason() {
  return data::platform::Reason(static_cast<data::platform::ErrorCode>(::GetLastError()));
}

}  // namespace

int OpenLockFile(const std::filesystem::path& path, std::string& why) {
  // Every program of the station opens the file at once, and none stops another from
  // removing or renaming it, as on Linux.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = LastReason();
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    why = data::platform::Reason(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

void CloseLockFile(int file) {
  ::_close(file);  // and the handle's locks go with it
}

bool LockByte(int file, std::int64_t offset, std::string& why) {
  OVERLAPPED at = ByteAt(offset);
  if (::LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
    return true;
  }
  why = LastReason();
  return false;
}

bool ByteLockedElsewhere(int file, std::int64_t offset) {
  // Windows cannot ask who holds a lock, only try to take it: a lock taken here is free
  // elsewhere, and is given back at once. Never asked of this file's own byte: a handle
  // that holds a byte cannot lock it again, which would read as held elsewhere.
  OVERLAPPED at = ByteAt(offset);
  const HANDLE handle = HandleOf(file);
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    OVERLAPPED again = ByteAt(offset);
    ::UnlockFileEx(handle, 0, 1, 0, &again);
    return false;
  }
  return true;  // ERROR_LOCK_VIOLATION: held; anything else: unknown, and left be
}

std::int64_t ProcessId() {
  return static_cast<std::int64_t>(::GetCurrentProcessId());
}

}  // namespace px800::app::platform

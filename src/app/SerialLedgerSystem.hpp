#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace px800::app::platform {

// The session locks of the serial-number ledger, for SerialLedger.cpp: a session holds a lock
// on one byte of the lock file, through an open file of its own, for as long as its ledger
// object lives, and the system drops the lock when the process ends, however it ends. Two
// opens of the file never share a lock, even in one process. Linux: open-file-description
// locks (SerialLedgerPosix.cpp); Windows: LockFileEx, whose locks belong to the handle
// (SerialLedgerWindows.cpp). The file is a descriptor on both.

// Opens the lock file, creating it when missing; -1, and why, when it cannot.
int OpenLockFile(const std::filesystem::path& path, std::string& why);
void CloseLockFile(int file);
// Locks the byte at offset for this open file without waiting; false, and why, when it
// cannot.
bool LockByte(int file, std::int64_t offset, std::string& why);
// Whether another open file, of this process or another, holds the byte at offset; true when
// that cannot be told.
bool ByteLockedElsewhere(int file, std::int64_t offset);

std::int64_t ProcessId();

}  // namespace px800::app::platform

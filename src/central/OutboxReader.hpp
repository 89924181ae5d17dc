#pragma once
// The complete lines of a record file from a position on. A last line without its newline is
// still being written (or was torn by a power cut): it is not read until it ends.
#include <cstdint>
#include <fstream>
#include <string>

#include "central/PushCursor.hpp"

namespace px800::central {

struct OutboxLine {
  std::string Text;          // without the newline; empty for a line too long to keep
  std::uint64_t Number = 0;  // counted from 1 at the file's start
  std::uint64_t Length = 0;  // bytes, without the newline
  bool TooLong = false;      // longer than kMaxLineBytes: passed over, not kept in memory
};

class OutboxReader {
 public:
  OutboxReader() = default;
  ~OutboxReader() = default;
  OutboxReader(const OutboxReader&) = delete;
  OutboxReader& operator=(const OutboxReader&) = delete;

  // Opens the file to read from `from`. A file now shorter than from was replaced: it is read
  // from its start, and `restarted` says so.
  bool Open(const std::string& path, FilePosition from, bool& restarted, std::string& error);
  // The next complete line; false when there is none (yet), or error is set when the file
  // cannot be read.
  bool Next(OutboxLine& line, std::string& error);
  // Just past the last line Next gave.
  FilePosition Position() const { return position_; }

 private:
  bool Fill(std::string& error);

  std::ifstream file_;
  std::string path_;
  FilePosition position_;
  std::string buffer_;  // read, not given yet, from buffer_[start_]
  std::size_t start_ = 0;
  std::size_t searched_ = 0;   // bytes from start_ known to hold no newline
  std::uint64_t skipped_ = 0;  // bytes of a too-long line dropped so far
  bool end_ = false;
};

}  // namespace px800::central

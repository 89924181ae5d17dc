#pragma once

#include <cstddef>
#include <string>

namespace px800::data::platform {

// Converts single characters between UTF-8 and GBK, for Gbk.cpp: iconv on Linux
// (GbkPosix.cpp), code page 936 on Windows (GbkWindows.cpp). One converter serves one
// conversion, character after character.
class GbkConverter {
 public:
  enum class Direction { ToGbk, FromGbk };
  explicit GbkConverter(Direction direction);
  ~GbkConverter();
  GbkConverter(const GbkConverter&) = delete;
  GbkConverter& operator=(const GbkConverter&) = delete;

  // Appends the one character at in (length bytes) in the other encoding to out; false, and
  // out unchanged, when in is not one whole character or the other encoding cannot hold it.
  bool One(const char* in, std::size_t length, std::string& out);

 private:
  [[maybe_unused]] Direction direction_;  // iconv keeps it in its descriptor on Linux
  void* state_ = nullptr;                 // the iconv descriptor on Linux
};

}  // namespace px800::data::platform

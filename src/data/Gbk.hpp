#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace px800::data {

// The chip and product names travel in fixed byte fields (the project file, the job header
// the units get) in the GBK code page, theirs and the stored files'. The program works in
// UTF-8: these convert at that edge.

// The UTF-8 text in GBK, at most width bytes, cut on a character boundary; a character GBK
// cannot hold (or a byte that is not UTF-8) becomes '?'.
std::string ToGbk(std::string_view utf8, std::size_t width);
// The UTF-8 text in GBK, whole; the first character GBK cannot hold (or a byte that is not
// UTF-8) is named in Unconvertible, and the text is then not converted.
struct GbkText {
  std::string Bytes;
  std::string Unconvertible;  // empty when every character converted
};
GbkText ToGbkWhole(std::string_view utf8);
// GBK bytes as UTF-8; a byte sequence that is not GBK becomes '?'.
std::string FromGbk(std::string_view gbk);

}  // namespace px800::data

// Option-byte files of every kind, and the window's whole-number fields. Input: one byte that
// picks the file kind (and the field width), then the file's contents.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/TextNumbers.hpp"
#include "optionbytes/OptionByteFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800;
  if (size < 1) return 0;
  const auto kind = static_cast<optionbytes::FileKind>(data[0] % 3);
  const std::span<const std::uint8_t> contents(data + 1, size - 1);
  optionbytes::Image image{};
  optionbytes::ReadOptionByteFile(kind, contents, 0x1FFFF800, image, {});
  // What a file of the image holds reads back to the same image.
  const std::string file = optionbytes::OptionByteFileContents(kind, image, 0x1FFFF800);
  optionbytes::Image again{};
  optionbytes::ReadOptionByteFile(kind,
                                  {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()},
                                  0x1FFFF800, again, {});
  if (again != image) __builtin_trap();
  data::ParseInteger({reinterpret_cast<const char*>(contents.data()), contents.size()},
                     data[0] & 0x80 ? 64 : 32);
  return 0;
}

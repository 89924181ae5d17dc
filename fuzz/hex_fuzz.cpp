// Intel HEX text through the reader into a 4-MiB flash image and the option-byte image.
#include "objfile_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return px800::fuzz::ReadObjectFile(data, size, px800::data::ReadHexFile);
}

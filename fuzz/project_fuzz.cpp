// Project files through the reader: whatever it is given, it reads within the file and says
// whether the file checked out; what checks out writes back to a file that reads the same.
#include <cstddef>
#include <cstdint>

#include "data/ProjectFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px800::data;
  const ProjectRead read = ReadProject({data, size});
  if (read.Code != kProjectOk) return 0;
  std::uint8_t next = 0;
  const std::string again = WriteProject(read.Contents, [&next] { return next++ % 255; });
  const ProjectRead back =
      ReadProject({reinterpret_cast<const std::uint8_t*>(again.data()), again.size()});
  if (back.Code != kProjectOk || back.Contents.Flash != read.Contents.Flash ||
      back.Contents.Config != read.Contents.Config) {
    __builtin_trap();
  }
  return 0;
}

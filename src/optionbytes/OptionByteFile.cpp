#include "optionbytes/OptionByteFile.hpp"

#include <algorithm>
#include <cctype>

namespace px800::optionbytes {

FileKind KindOfFile(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return FileKind::Unknown;
  }
  std::string e(path.substr(dot + 1));
  std::transform(e.begin(), e.end(), e.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::string three = e.substr(0, 3);
  if (three == "HEX") return FileKind::Hex;
  if (three == "BIN") return FileKind::Bin;
  if (three.size() == 3 && three[0] == 'S' && three[1] >= '1' && three[1] <= '3' &&
      std::isdigit(static_cast<unsigned char>(three[2]))) {
    return FileKind::Srec;
  }
  if (e == "MOT" || e == "SREC") return FileKind::Srec;
  return FileKind::Unknown;
}

FileRead ReadOptionByteFile(FileKind kind, std::span<const std::uint8_t> contents,
                            std::uint32_t address, Image& image,
                            const data::BadLineHandler& onBadLine) {
  image.fill(0xFF);
  FileRead read;
  const std::string_view text(reinterpret_cast<const char*>(contents.data()), contents.size());
  // Only the option-byte window is read: records elsewhere have no buffer to land in.
  const data::LoadTarget target{{}, address, image, address};
  data::FileResult result;
  switch (kind) {
    case FileKind::Bin:
      read.Taken = data::ReadBinFile(contents, image, 0).Count;
      return read;
    case FileKind::Hex:
      result = data::ReadHexFile(text, target, onBadLine);
      break;
    case FileKind::Srec:
      result = data::ReadSrecFile(text, target, onBadLine);
      break;
    case FileKind::Unknown:
      return read;
  }
  read.Taken = result.Tally.OptionByteCount();
  read.Stopped = result.Stopped;
  return read;
}

std::string OptionByteFileContents(FileKind kind, const Image& image, std::uint32_t address) {
  std::string out;
  const std::uint32_t last = address + static_cast<std::uint32_t>(image.size()) - 1;
  switch (kind) {
    case FileKind::Hex:
      data::WriteHexFile(out, image, address, last, address);
      break;
    case FileKind::Srec:
      data::WriteSrecFile(out, image, address, last, address);
      break;
    case FileKind::Bin:
    case FileKind::Unknown:
      data::WriteBinFile(out, image, 0, static_cast<std::uint32_t>(image.size()) - 1);
      break;
  }
  return out;
}

}  // namespace px800::optionbytes

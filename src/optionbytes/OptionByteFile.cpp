/*
 * Reads and writes the 128-byte option-byte image as a file, passing each format to the matching
 * data reader or writer. A binary file maps byte for byte onto the image from index 0. HEX and
 * S-record files carry the bytes at chip addresses that start at the given base address.
 */
#include "optionbytes/OptionByteFile.hpp"

namespace px800::optionbytes {

FileRead ReadOptionByteFile(FileKind kind, std::span<const std::uint8_t> contents,
                            std::uint32_t address, Image& image,
                            const data::BadLineHandler& onBadLine) {
  // Bytes that no record covers stay 0xFF. An Unknown kind returns with the image fully erased and
  // nothing taken.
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
  // The window's last chip address: base A gives A + 127 for the 128 bytes. Binary output ignores
  // it and writes indexes 0 to 127.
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

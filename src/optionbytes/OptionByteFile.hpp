#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/ObjectFiles.hpp"
#include "data/ObjectKind.hpp"
#include "optionbytes/OptionBytes.hpp"

namespace px800::optionbytes {

// Option-byte files: raw binary (the 128 bytes in index order), or Intel HEX and S-record
// with the bytes at their chip addresses; told apart by the first three characters of the
// extension (data::ExtensionRule::FirstThree).
using FileKind = data::ObjectKind;

// What a read placed.
struct FileRead {
  std::size_t Taken = 0;  // bytes placed in the image (one placed twice counts twice)
  bool Stopped = false;   // the operator stopped it at a bad line
};

// Reads a file's contents into image, which starts erased. A binary file gives its first
// 128 bytes; a HEX or S-record file the records in the option-byte window from address on,
// nothing of other records.
FileRead ReadOptionByteFile(FileKind kind, std::span<const std::uint8_t> contents,
                            std::uint32_t address, Image& image,
                            const data::BadLineHandler& onBadLine);

// The file of the image in a format, which ReadOptionByteFile reads back to the same image.
std::string OptionByteFileContents(FileKind kind, const Image& image, std::uint32_t address);

}  // namespace px800::optionbytes

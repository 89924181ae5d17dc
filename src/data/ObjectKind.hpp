#pragma once

#include <string_view>

namespace px800::data {

// The formats an object file comes in, told by its name.
enum class ObjectKind { Bin, Hex, Srec, Unknown };

// How much of the extension decides: all of it (".hex", ".bin", ".s19" and the other ".s1",
// ".s2", ".s3" and a digit, ".srec", ".mot"), or only its first three characters, as option-byte
// files have always been told apart (".hexa" is HEX there).
enum class ExtensionRule { Whole, FirstThree };

// The kind of the file path names, by the extension of its name, in any case.
ObjectKind ObjectKindOf(std::string_view path, ExtensionRule rule = ExtensionRule::Whole);

}  // namespace px800::data

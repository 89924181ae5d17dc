/*
 * Tells an object file's kind from the extension after its last dot, provided no '/' follows that
 * dot, compared in upper case: S-record names first, then HEX and BIN, and Unknown for no
 * extension or any other.
 */
#include "data/ObjectKind.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace px800::data {

ObjectKind ObjectKindOf(std::string_view path, ExtensionRule rule) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return ObjectKind::Unknown;
  }
  std::string e(path.substr(dot + 1));
  std::transform(e.begin(), e.end(), e.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (e == "MOT" || e == "SREC") return ObjectKind::Srec;
  // The cut comes after the MOT and SREC tests, so "SREC" is never cut to "SRE".
  if (rule == ExtensionRule::FirstThree) e = e.substr(0, 3);
  if (e == "HEX") return ObjectKind::Hex;
  if (e == "BIN") return ObjectKind::Bin;
  if (e.size() == 3 && e[0] == 'S' && e[1] >= '1' && e[1] <= '3' &&
      std::isdigit(static_cast<unsigned char>(e[2]))) {
    return ObjectKind::Srec;
  }
  return ObjectKind::Unknown;
}

}  // namespace px800::data

/*
 * Decides whether a port's driver service or hardware ID marks it as an FTDI or Silicon Labs
 * adapter, and orders USB location paths by the numbers in them rather than by their text. Neither
 * function touches the system, so both run on any platform.
 */
#include "serial/WindowsPorts.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

// Pure parts of the Windows port scan, built everywhere so that they are tested everywhere.
namespace px800::serial {
namespace {

// Case-insensitive substring search. Bytes pass through unsigned char so that bytes above 0x7F
// never reach toupper as negative values.
bool ContainsNoCase(std::string_view text, std::string_view word) {
  const auto it =
      std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
      });
  return it != text.end();
}

// The numbers of a location path in order: "PCIROOT(0)#PCI(1400)#USB(2)" gives 0, 1400, 2.
std::vector<std::uint64_t> Numbers(std::string_view path) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < path.size();) {
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) {
      ++i;
      continue;
    }
    std::uint64_t n = 0;
    for (; i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])); ++i) {
      // Once a run of digits reaches 2^56, its further digits are dropped, so n * 10 + 9 stays far
      // below 2^64 and cannot wrap.
      if (n < (std::uint64_t{1} << 56)) n = n * 10 + static_cast<std::uint64_t>(path[i] - '0');
    }
    numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

bool IsUnitsAdapter(std::string_view service, std::string_view hardwareId) {
  for (const std::string_view known : {"FTSER2K", "FTDIBUS", "silabser"}) {
    // With the equal-size test this is a whole-word match that ignores case: "ftser2k" matches,
    // but "FTSER2KX" does not.
    if (service.size() == known.size() && ContainsNoCase(service, known)) return true;
  }
  return ContainsNoCase(hardwareId, "VID_0403") || ContainsNoCase(hardwareId, "VID_10C4");
}

bool LocationBefore(std::string_view a, std::string_view b) {
  const auto na = Numbers(a);
  const auto nb = Numbers(b);
  // Vectors compare element by element, so "USB(2)" gives {2} and sorts before "USB(10)" with
  // {10}. Paths with equal numbers fall back to their text, so two different paths never compare
  // equal.
  if (na != nb) return na < nb;
  return a < b;
}

}  // namespace px800::serial

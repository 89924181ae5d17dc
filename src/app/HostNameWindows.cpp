#include <windows.h>

#include "app/HostName.hpp"
#include "data/WindowsText.hpp"

namespace px800::app {

std::string HostName() {
  // The name the network knows the PC by, as gethostname gives it on Linux; the NetBIOS name
  // would be cut to 15 characters and upper-cased.
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return data::Utf8(name);
}

}  // namespace px800::app

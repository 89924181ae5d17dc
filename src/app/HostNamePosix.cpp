/*
 * Reads the host name through gethostname, keeping the last byte zero.
 */
#include <unistd.h>

#include "app/HostName.hpp"

namespace px800::app {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace px800::app

#pragma once

#include <string>

namespace px800::app {

// The computer's host name in UTF-8 (gethostname on Linux, the DNS host name on Windows);
// empty when the system gives none.
std::string HostName();

}  // namespace px800::app

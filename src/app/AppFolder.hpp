#pragma once

#include <string>

namespace px800::app {

// The application folder, where ConfigKpg.ini, PX800LTR.FWR, GenLogX.cfg and the logs live:
// the one the command line names, else $PX800_HOME, else the executable's folder.
std::string ResolveAppDir(const std::string& option);

}  // namespace px800::app

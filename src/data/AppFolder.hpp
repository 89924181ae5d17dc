#pragma once

#include <string>
#include <string_view>

namespace px800::data {

// The application folder, where ConfigKpg.ini, PX800LTR.FWR, GenLogX.cfg, the logs and the
// production record live, and why it is that one.
struct AppFolder {
  std::string Path;
  std::string
      Source;  // "--app-dir", "$PX800_HOME", "the program's folder", "the user's data folder"
};

// The one the command line names, else $PX800_HOME, else the executable's folder when it is
// writable and holds ConfigKpg.ini (a build tree or a portable copy), else the user's data
// folder ($XDG_DATA_HOME/px800, ~/.local/share/px800 by default), made when missing.
AppFolder FindAppFolder(const std::string& option);
std::string ResolveAppDir(const std::string& option);

// The rule above for --help.
#ifdef _WIN32
inline constexpr std::string_view kAppFolderHelp =
    "Folder of ConfigKpg.ini, the firmware file, the logs and the records (default: %PX800_HOME%, "
    "else the program's folder when it is writable and holds ConfigKpg.ini, else "
    "%LOCALAPPDATA%\\px800)";
#else
inline constexpr std::string_view kAppFolderHelp =
    "Folder of ConfigKpg.ini, the firmware file, the logs and the records (default: $PX800_HOME, "
    "else the program's folder when it is writable and holds ConfigKpg.ini, else "
    "$XDG_DATA_HOME/px800, that is ~/.local/share/px800)";
#endif

}  // namespace px800::data

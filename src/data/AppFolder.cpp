/*
 * Chooses the application folder by precedence and returns where the choice came from along with
 * the path, for messages.
 */
#include "data/AppFolder.hpp"

#include "data/AppFolderSystem.hpp"

namespace px800::data {

AppFolder FindAppFolder(const std::string& option) {
  if (!option.empty()) return {option, "--app-dir"};
  if (std::string home = platform::Variable("PX800_HOME"); !home.empty()) {
    return {home, "$PX800_HOME"};
  }
  // An empty result, such as a folder without ConfigKpg.ini, falls through to the user's data
  // folder.
  if (std::string program = platform::WritableProgramFolder(); !program.empty()) {
    return {program, "the program's folder"};
  }
  return {platform::UserDataFolder(), "the user's data folder"};
}

std::string ResolveAppDir(const std::string& option) {
  return FindAppFolder(option).Path;
}

}  // namespace px800::data

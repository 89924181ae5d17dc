#pragma once

#include <string>

namespace px800::data::platform {

// The parts of FindAppFolder that each system answers its own way (AppFolderPosix.cpp,
// AppFolderWindows.cpp). Paths in UTF-8.

// An environment variable's value; empty when it is not set.
std::string Variable(const char* name);
// The folder of the running program when it holds ConfigKpg.ini and this user may write
// there (a build tree or a portable copy); empty otherwise.
std::string WritableProgramFolder();
// The user's own folder for the program's data, made when missing (a folder that cannot be
// made is told by the caller, when it writes there).
std::string UserDataFolder();

}  // namespace px800::data::platform

#include <windows.h>

#include <filesystem>
#include <string>

#include "data/AppFolderSystem.hpp"
#include "data/Utf8Path.hpp"
#include "data/WindowsText.hpp"

namespace px800::data::platform {
namespace {

namespace fs = std::filesystem;

// The variable's value as Windows keeps it, in UTF-16: getenv would give it in the ANSI code
// page, which cannot hold every user's name.
std::wstring WideVariable(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: length is the room it needs
  }
}

fs::path ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: the path is longer
  }
}

// Whether this user may make files in folder. Windows' access checks on a folder say nothing
// of that (Program Files is not read-only, yet only an administrator writes there), so a file
// is made and removed to find out.
bool MayWriteIn(const fs::path& folder) {
  const std::wstring probe =
      (folder / (L".px800-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64())))
          .wstring();
  HANDLE file = ::CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);  // and the file goes with it
  return true;
}

}  // namespace

std::string Variable(const char* name) {
  return Utf8(WideVariable(Utf16(name).c_str()));
}

std::string WritableProgramFolder() {
  const fs::path program = ProgramPath();
  if (program.empty()) return {};
  const fs::path folder = program.parent_path();
  const DWORD config = ::GetFileAttributesW((folder / L"ConfigKpg.ini").c_str());
  if (config == INVALID_FILE_ATTRIBUTES || (config & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return MayWriteIn(folder) ? PathText(folder) : std::string();
}

std::string UserDataFolder() {
  fs::path data = WideVariable(L"LOCALAPPDATA");
  if (data.empty() || data.is_relative()) {
    const fs::path profile = WideVariable(L"USERPROFILE");
    data =
        profile.empty() || profile.is_relative() ? fs::path(L".") : profile / L"AppData" / L"Local";
  }
  const fs::path folder = data / L"px800";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return PathText(folder);
}

}  // namespace px800::data::platform

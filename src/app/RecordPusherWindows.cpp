#include <windows.h>

#include <vector>

#include "app/RecordPusher.hpp"
#include "data/Utf8Path.hpp"
#include "data/WindowsText.hpp"

namespace px800::app {
namespace {

std::filesystem::path ThisProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return name.substr(0, length);
    name.resize(name.size() * 2);
  }
}

bool IsFile(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An argument as the C runtime of the program started splits its command line again: in
// quotes when it has a blank or a quote, a quote and the backslashes before one escaped.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');  // before the closing quote
  quoted.push_back(L'"');
  return quoted;
}

// Handles the child gets, and nothing else of this process.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ready_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) != 0;
    if (ready_ &&
        ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
      ::DeleteProcThreadAttributeList(list_);
      ready_ = false;
    }
  }
  ~InheritedHandles() {
    if (ready_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  // Nothing when the system could not make the list: the child then gets every inheritable
  // handle, which ours are the only ones of.
  LPPROC_THREAD_ATTRIBUTE_LIST List() const { return ready_ ? list_ : nullptr; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

std::string RecordPusher::ProgramPath() const {
  if (!Program.empty()) return Program;
  const std::filesystem::path self = ThisProgram();
  if (!self.empty()) {
    for (const auto& candidate : {self.parent_path() / L"px800-cli.exe",
                                  self.parent_path().parent_path() / L"cli" / L"px800-cli.exe"}) {
      if (IsFile(candidate)) return data::PathText(candidate);
    }
  }
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, L"px800-cli.exe", nullptr,
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) break;
    if (length < found.size()) return data::Utf8(std::wstring_view(found).substr(0, length));
    found.resize(length);
  }
  return "px800-cli.exe";
}

long RecordPusher::Spawn(const std::string& program, const std::filesystem::path& appDir,
                         const std::filesystem::path& log, std::string& why) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE output = ::CreateFileW(log.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    why = data::SystemMessage(::GetLastError());
    return -1;
  }
  const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  std::vector<HANDLE> handles{output};
  if (nothing != INVALID_HANDLE_VALUE) handles.push_back(nothing);
  const InheritedHandles inherited(std::move(handles));
  startup.lpAttributeList = inherited.List();

  const std::wstring path = data::Utf16(program);
  std::wstring commandLine =
      L"\"" + path + L"\" --app-dir " + Quoted(appDir.wstring()) + L" record push --follow";
  PROCESS_INFORMATION process{};
  const DWORD flags =
      CREATE_NO_WINDOW | (startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const bool started =
      ::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       nullptr, &startup.StartupInfo, &process) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(output);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  if (!started) {
    why = data::SystemMessage(error);
    return -1;
  }
  ::CloseHandle(process.hThread);
  child_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  return static_cast<long>(process.dwProcessId);
}

bool RecordPusher::Running() {
  if (child_ == kNone) return false;
  const auto process = reinterpret_cast<HANDLE>(child_);
  if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {  // it ended by itself
    ::CloseHandle(process);
    child_ = kNone;
  }
  return child_ != kNone;
}

// A process without a console window cannot be sent Ctrl-C or Ctrl-Break from here:
// GenerateConsoleCtrlEvent reaches only the processes of the caller's own console. So it is
// ended outright. The push loses nothing by that: a line is in the store or not, the next
// start reads the cursor it last saved, and a line pushed again is only counted as there.
void RecordPusher::Stop() {
  if (!Running()) return;
  const auto process = reinterpret_cast<HANDLE>(child_);
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, 2000);  // TerminateProcess returns before the process is gone
  ::CloseHandle(process);
  child_ = kNone;
}

}  // namespace px800::app

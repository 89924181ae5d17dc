#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "cli/Terminal.hpp"
#include "data/WindowsText.hpp"

namespace px800::cli::terminal {
namespace {

HANDLE input = nullptr;
DWORD savedMode = 0;

// Runs on a thread of its own when Ctrl-C or Ctrl-Break comes; the next handler, the
// system's, then ends the process.
BOOL WINAPI RestoreConsole(DWORD) {
  ::SetConsoleMode(input, savedMode);
  return FALSE;
}

}  // namespace

bool OutputDrawsBars() {
  if (::_isatty(::_fileno(stdout)) == 0) return false;  // a file, a pipe or NUL
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(output, &mode) == 0) return false;
  // A console older than Windows 10 takes no escape sequences and would print them.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool InputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

HiddenInput::HiddenInput() {
  input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (::GetConsoleMode(input, &savedMode) == 0) return;
  ::SetConsoleCtrlHandler(RestoreConsole, TRUE);
  // Lines are still edited and ended with Enter, only not shown.
  active_ = ::SetConsoleMode(input, (savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                                        ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) != 0;
  if (!active_) ::SetConsoleCtrlHandler(RestoreConsole, FALSE);
}

HiddenInput::~HiddenInput() {
  if (!active_) return;
  ::SetConsoleMode(input, savedMode);
  ::SetConsoleCtrlHandler(RestoreConsole, FALSE);
}

bool HiddenInput::ReadLine(std::istream& in, std::ostream& err, std::string& line) {
  if (!active_) return static_cast<bool>(std::getline(in, line));
  // The console gives the line as typed, in UTF-16, whatever its code page: a passphrase
  // with letters beyond ASCII reads as on Linux.
  std::wstring typed;
  wchar_t chunk[256];
  for (;;) {
    DWORD got = 0;
    if (::ReadConsoleW(input, chunk, static_cast<DWORD>(std::size(chunk)), &got, nullptr) == 0 ||
        got == 0) {
      return false;
    }
    typed.append(chunk, got);
    if (typed.back() == L'\n') break;
  }
  typed.pop_back();
  if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
  if (!typed.empty() && typed.front() == L'\x1a') return false;  // Ctrl-Z: the end of input
  err << '\n' << std::flush;                                     // the Enter was not shown either
  line = data::Utf8(typed);
  return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(data::Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace px800::cli::terminal

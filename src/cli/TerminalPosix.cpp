/*
 * Gives the POSIX terminal helpers: isatty checks, the arguments as they come, and HiddenInput,
 * which turns echo off on standard input while still showing the newline. While echo is off,
 * SIGINT, SIGTERM, SIGHUP and SIGQUIT restore the saved settings, reset to the default action and
 * raise the signal again. The destructor restores both the terminal and the earlier handlers.
 */
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "cli/Terminal.hpp"

namespace px800::cli::terminal {
namespace {

termios savedTerminal{};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction oldActions[std::size(kSignals)]{};

extern "C" void RestoreTerminalAndDie(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

bool OutputDrawsBars() {
  return ::isatty(STDOUT_FILENO) != 0;
}

bool InputIsTerminal() {
  return ::isatty(STDIN_FILENO) != 0;
}

HiddenInput::HiddenInput() {
  for (struct sigaction& old : oldActions) old = {};
  if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndDie;
  for (std::size_t k = 0; k < std::size(kSignals); ++k) {
    ::sigaction(kSignals[k], &restore, &oldActions[k]);
  }
  termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
  // TCSAFLUSH also drops input that was typed but not yet read, and active_ records whether the
  // switch worked.
  active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

HiddenInput::~HiddenInput() {
  if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  for (std::size_t k = 0; k < std::size(kSignals); ++k) {
    ::sigaction(kSignals[k], &oldActions[k], nullptr);
  }
}

bool HiddenInput::ReadLine(std::istream& in, std::ostream&, std::string& line) {
  return static_cast<bool>(std::getline(in, line));
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace px800::cli::terminal

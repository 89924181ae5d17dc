#include "cli/Secret.hpp"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <iostream>

#include <fmt/format.h>

namespace px800::cli {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  if (!lower.empty())
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  return lower;
}

// The terminal's echo is off while the password is typed. A signal in between (Ctrl-C) puts
// the terminal back as it was before the program ends, or the shell would stay blind.
termios savedTerminal{};

extern "C" void RestoreTerminalAndDie(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class NoEcho {
 public:
  NoEcho() {
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      ::sigaction(kSignals[k], &restore, &oldActions_[k]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      ::sigaction(kSignals[k], &oldActions_[k], nullptr);
    }
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction oldActions_[std::size(kSignals)]{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> ReadSecret(std::istream& in, std::ostream& err, std::string_view what,
                                      bool twice) {
  std::string first;
  if (&in != &std::cin || ::isatty(STDIN_FILENO) == 0) {
    if (!std::getline(in, first)) {
      err << fmt::format("No {} on the standard input: nothing changed.\n", Lower(what));
      return std::nullopt;
    }
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first;
  }
  std::string second;
  {
    NoEcho quiet;
    err << what << ": " << std::flush;
    std::getline(in, first);
    if (twice) {
      err << "The same again: " << std::flush;
      std::getline(in, second);
    } else {
      second = first;
    }
  }
  if (!in) {
    err << fmt::format("The {} was not typed to the end: nothing changed.\n", Lower(what));
    return std::nullopt;
  }
  if (first != second) {
    err << "The two differ: nothing changed.\n";
    return std::nullopt;
  }
  return first;
}

}  // namespace px800::cli

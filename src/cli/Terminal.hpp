#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// What the commands ask of the terminal they run in; one implementation per system.
namespace px800::cli::terminal {

// The program's arguments as UTF-8, as every path and text in the program is (on Windows they
// come from the wide command line: argv speaks the ANSI code page there); and, on Windows, the
// console set to show UTF-8 output.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The standard output is a terminal a line can be drawn over ("\r", "\033[K"): on Windows a
// console, switched on here to take those sequences.
bool OutputDrawsBars();

// The standard input is a terminal (a console on Windows) a secret can be typed on unseen.
bool InputIsTerminal();

// While it lives, what is typed on the terminal of the standard input is not shown. A Ctrl-C
// in between puts the terminal back as it was before the program ends, or the shell would
// stay blind.
class HiddenInput {
 public:
  HiddenInput();
  ~HiddenInput();
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  // One typed line, without its end; the cursor goes on to the next line as with echo.
  // False when the input ended first.
  bool ReadLine(std::istream& in, std::ostream& err, std::string& line);

 private:
  bool active_ = false;
};

}  // namespace px800::cli::terminal

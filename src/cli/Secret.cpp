/*
 * Reads a secret in one of two ways. When the stream is not std::cin, or the standard input is not
 * a terminal, it takes one line of that stream. Otherwise it takes hidden typing at the terminal,
 * optionally twice to confirm. Each failure writes its reason to err and gives nothing.
 */
#include "cli/Secret.hpp"

#include <cctype>
#include <iostream>

#include <fmt/format.h>

#include "cli/Terminal.hpp"

namespace px800::cli {
namespace {

// Lower-cases only the first character, so "New engineer password" becomes "new engineer password"
// inside a sentence.
std::string Lower(std::string_view text) {
  std::string lower(text);
  if (!lower.empty())
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  return lower;
}

}  // namespace

std::optional<std::string> ReadSecret(std::istream& in, std::ostream& err, std::string_view what,
                                      bool twice) {
  std::string first;
  if (&in != &std::cin || !terminal::InputIsTerminal()) {
    if (!std::getline(in, first)) {
      err << fmt::format("No {} on the standard input: nothing changed.\n", Lower(what));
      return std::nullopt;
    }
    // Drops the carriage return a CR LF line ending leaves behind.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first;
  }
  std::string second;
  bool typed = false;
  {
    terminal::HiddenInput quiet;
    err << what << ": " << std::flush;
    typed = quiet.ReadLine(in, err, first);
    if (twice) {
      err << "The same again: " << std::flush;
      const bool again = quiet.ReadLine(in, err, second);
      typed = typed && again;
    } else {
      // With a single prompt, second copies first, so the comparison below always passes.
      second = first;
    }
  }
  if (!typed) {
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

#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "view/InfoMemo.hpp"

namespace px800::app {

// The log keeps every line of the run although the pane keeps only its last lines: a line
// leaving the pane's front goes into a nameless temporary file (gone when the program ends),
// and the log's text is that file and then the pane. Clearing the pane clears both, as the
// log is the pane's text.
class PaneSpool {
 public:
  explicit PaneSpool(view::InfoMemo& memo);
  ~PaneSpool();
  PaneSpool(const PaneSpool&) = delete;
  PaneSpool& operator=(const PaneSpool&) = delete;

  // Every line since the pane was last cleared, oldest first, each followed by "\r\n". Lines
  // that could not be kept (no temporary file, a full disk) are not silently missing: a line
  // in their place says how many and why.
  std::string Text() const;

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  void Keep(const std::string& line);
  void Reset();

  view::InfoMemo& memo_;
  std::unique_ptr<std::FILE, Close> file_;
  std::size_t lost_ = 0;
  std::string whyLost_;
  int droppedId_ = 0;
  int changedId_ = 0;
};

}  // namespace px800::app

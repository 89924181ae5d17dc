/*
 * Keeps every line that scrolls out of the info pane in an anonymous temporary file, counts the
 * lines it could not keep, and rebuilds the full log text on request. The memo's Dropped and
 * Changed signals drive Keep and Reset.
 */
#include "app/PaneSpool.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace px800::app {

PaneSpool::PaneSpool(view::InfoMemo& memo) : memo_(memo) {
  // Both lambdas capture this, which is why copying is deleted and the destructor disconnects
  // them.
  droppedId_ = memo_.Dropped.Connect([this](const std::string& line) { Keep(line); });
  changedId_ = memo_.Changed.Connect([this](const view::InfoMemo::Change& change) {
    if (change.What == view::InfoMemo::Change::Kind::Cleared) Reset();
  });
}

PaneSpool::~PaneSpool() {
  memo_.Dropped.Disconnect(droppedId_);
  memo_.Changed.Disconnect(changedId_);
}

void PaneSpool::Keep(const std::string& line) {
  // The file opens lazily on the first dropped line; once a line has been lost, no reopen is tried
  // until Reset.
  if (!file_ && lost_ == 0) {
    file_.reset(std::tmpfile());
    if (!file_) whyLost_ = std::strerror(errno);
  }
  if (file_ && std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() &&
      std::fwrite("\r\n", 1, 2, file_.get()) == 2) {
    return;
  }
  // Only the first reason is kept; a tmpfile failure has already set it above.
  if (file_ && whyLost_.empty()) whyLost_ = std::strerror(errno);
  ++lost_;
}

void PaneSpool::Reset() {
  file_.reset();
  lost_ = 0;
  whyLost_.clear();
}

std::string PaneSpool::Text() const {
  std::string text;
  if (file_) {
    std::FILE* file = file_.get();
    std::fflush(file);
    const long end = std::ftell(file);
    if (end > 0) {
      // The size comes from ftell; fread may return less, and the string is trimmed to what was
      // read.
      text.resize(static_cast<std::size_t>(end));
      std::rewind(file);
      text.resize(std::fread(text.data(), 1, text.size(), file));
      // Returning to the end lets later Keep calls append, and C streams require a seek between a
      // read and a write.
      std::fseek(file, 0, SEEK_END);
    }
  }
  if (lost_ > 0) {
    text +=
        fmt::format("({} earlier lines could not be kept for the log: {})\r\n", lost_, whyLost_);
  }
  for (const std::string& line : memo_.Lines()) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace px800::app

#include "gui/PaneFeed.hpp"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/Text.hpp"
#include "view/Logger.hpp"

namespace px800::gui {

PaneFeed::PaneFeed(view::InfoMemo& memo, QPlainTextEdit* pane)
    : QObject(pane), memo_(memo), pane_(pane) {
  timer_.setSingleShot(true);
  timer_.setInterval(kBatchMs);
  connect(&timer_, &QTimer::timeout, this, &PaneFeed::Flush);
  // The widget holds what the core holds: the oldest block goes as a new one comes.
  pane_->setMaximumBlockCount(static_cast<int>(view::InfoMemo::kKeptLines));
  pane_->clear();
  for (const std::string& line : memo_.Lines()) Append(line);
  Flush();
  // The pane follows new lines until the operator scrolls back, also across a resize, which
  // moves the end of the text but not the scroll bar.
  QScrollBar* bar = pane_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!adjusting_) following_ = value == bar->maximum();
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (following_) ScrollTo(maximum);
  });
  connection_ = memo_.Changed.Connect([this](const view::InfoMemo::Change& change) {
    if (change.What == view::InfoMemo::Change::Kind::Cleared) {
      pending_.clear();
      timer_.stop();
      pane_->clear();
      emptyPane_ = true;
      return;
    }
    Append(memo_.Lines()[change.Index]);
    if (!timer_.isActive()) timer_.start();
  });
}

PaneFeed::~PaneFeed() {
  memo_.Changed.Disconnect(connection_);
}

void PaneFeed::Append(const std::string& line) {
  pending_.push_back(Q(view::ShownLine(line)));
  // More lines than the pane keeps within one batch: the oldest would only be laid out and
  // dropped again.
  if (pending_.size() > static_cast<qsizetype>(view::InfoMemo::kKeptLines)) pending_.removeFirst();
}

void PaneFeed::Flush() {
  timer_.stop();
  if (pending_.isEmpty()) return;
  // One block per line, the first line in the document's first block, so the pane holds
  // exactly the core's lines, empty ones included.
  QTextCursor cursor(pane_->document());
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  for (const QString& line : pending_) {
    if (!emptyPane_) cursor.insertBlock();
    emptyPane_ = false;
    cursor.insertText(line);
  }
  cursor.endEditBlock();
  pending_.clear();
  if (following_) ScrollTo(pane_->verticalScrollBar()->maximum());
}

void PaneFeed::ScrollTo(int value) {
  adjusting_ = true;
  pane_->verticalScrollBar()->setValue(value);
  adjusting_ = false;
}

}  // namespace px800::gui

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
  // The view follows new lines unless the operator has scrolled back.
  QScrollBar* bar = pane_->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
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
  if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace px800::gui

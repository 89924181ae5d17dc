#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "view/InfoMemo.hpp"

class QPlainTextEdit;

namespace px800::gui {

// The information pane fed from the core's lines. Lines come in bursts (ten units reporting
// their chips' stages at once), and laying out, scrolling and painting the pane for each one
// would hold up the window; the lines that come within kBatchMs go in together, with one
// scroll. The pane keeps the same last lines as the core.
class PaneFeed : public QObject {
 public:
  static constexpr int kBatchMs = 40;

  // A child of pane: it goes with it.
  PaneFeed(view::InfoMemo& memo, QPlainTextEdit* pane);
  ~PaneFeed() override;
  PaneFeed(const PaneFeed&) = delete;
  PaneFeed& operator=(const PaneFeed&) = delete;

  // The lines waiting, into the pane now.
  void Flush();

 private:
  void Append(const std::string& line);
  void ScrollTo(int value);

  view::InfoMemo& memo_;
  QPlainTextEdit* pane_;
  QStringList pending_;
  bool emptyPane_ = true;  // the next line goes into the document's first block
  QTimer timer_;
  int connection_ = 0;
  bool following_ = true;   // the view shows the newest line, and keeps showing it
  bool adjusting_ = false;  // the scroll bar moves because of this feed, not the operator
};

}  // namespace px800::gui

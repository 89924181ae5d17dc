#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "gui/Binding.hpp"
#include "view/Presentation.hpp"

class QLabel;
class QLineEdit;

namespace px800::gui {

// The strip above the pane that an operator reads from across the bench: the chip and the
// job's fingerprint in large letters, the counters and the yield since the job was loaded,
// and the "Scan" field a barcode scanner types into, with the operator and the lot it set.
class StationBar : public QWidget {
 public:
  StationBar(view::Presentation& view, Bindings& bindings, QWidget* parent);
  ~StationBar() override;

  QLineEdit* ScanField() const { return scan_; }
  // A line the scanner (or a person) ended with Enter; the field is empty again.
  std::function<void(const std::string& text)> Scanned;

 private:
  void ShowOperator(const std::string& id);
  void ShowLot(const std::string& lot);

  view::Presentation& view_;
  QLabel* chip_ = nullptr;
  QLabel* fingerprint_ = nullptr;
  QLabel* tally_ = nullptr;
  QLineEdit* scan_ = nullptr;
  QLabel* operator_ = nullptr;
  QLabel* lot_ = nullptr;
  QLabel* release_ = nullptr;
  int tallyConnection_ = 0;
};

}  // namespace px800::gui

#pragma once

#include <QDialog>

#include "app/LogFiles.hpp"
#include "app/SerialNumbers.hpp"
#include "gui/Binding.hpp"

class QLineEdit;

namespace px800::gui {

// "Config S/N Constant": a constant text or byte sequence written into the flash image. OK
// refuses an empty text (the focus goes back to it) and otherwise writes the data.
class FixedDataForm : public QDialog {
 public:
  FixedDataForm(app::FixedDataDialog& dialog, QWidget* parent = nullptr);

 private:
  Bindings bindings_;
  QLineEdit* data_ = nullptr;
};

// "Config Log File.": whether and where the run's log goes, and the production record. OK
// refuses Customer mode without a file name; the caller writes the configuration however the
// dialog closes.
class LogConfigForm : public QDialog {
 public:
  LogConfigForm(app::LogConfigDialog& dialog, QWidget* parent = nullptr);

 private:
  Bindings bindings_;
  QLineEdit* name_ = nullptr;
};

}  // namespace px800::gui

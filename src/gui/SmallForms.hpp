#pragma once

#include <QDialog>

#include <filesystem>
#include <string>

#include "app/SmallDialogs.hpp"
#include "gui/Binding.hpp"

class QSpinBox;

namespace px800::gui {

// "Specify Read Address": where Read Address reads and how much. OK takes the values (an
// address that is not a number is told and changes nothing); the close box changes nothing.
class ReadAddressForm : public QDialog {
 public:
  ReadAddressForm(app::ReadAddressDialog& dialog, QWidget* parent = nullptr);

 private:
  Bindings bindings_;
  QSpinBox* count_ = nullptr;
};

// "设置BIN文件偏移地址": the address a binary file's first byte goes to. The loader takes the
// text however the dialog closes.
class OffsetForm : public QDialog {
 public:
  OffsetForm(app::OffsetDialog& dialog, QWidget* parent = nullptr);

 private:
  Bindings bindings_;
};

// "About": the product, its versions, the toolkit's, and the application folder in use with
// the reason it is that one.
class AboutForm : public QDialog {
 public:
  AboutForm(const std::filesystem::path& appDir, const std::string& source,
            QWidget* parent = nullptr);
};

}  // namespace px800::gui

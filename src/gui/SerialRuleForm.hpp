#pragma once

#include <QDialog>

#include "app/SerialRuleEditor.hpp"
#include "gui/Binding.hpp"

namespace px800::gui {

// The serial-number rule's editor: the sequence, the fields' table with Add, Remove, Up and
// Down, the chosen field's values, and the preview under them, in red while the rule has a
// fault. Save and Save As close it once the rule is written and loaded.
class SerialRuleForm : public QDialog {
 public:
  SerialRuleForm(app::SerialRuleEditor& editor, QWidget* parent = nullptr);

 private:
  Bindings bindings_;
};

}  // namespace px800::gui

#pragma once

#include <QGroupBox>

#include "app/SerialRulePage.hpp"
#include "gui/Binding.hpp"

namespace px800::gui {

// The serial-number rule's group on the serial-number page, bound to its state in the core:
// the rule, its fields, the next number, the ledger's figures and the units' leases, its
// commands and its two settings.
class SerialRuleGroup : public QGroupBox {
 public:
  SerialRuleGroup(app::SerialRulePage& page, QWidget* parent);

 private:
  Bindings bindings_;
};

}  // namespace px800::gui

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/Signal.hpp"

namespace px800::view {

// The state of one window control (edit, label, check box, radio group, button, page, menu
// item, spin edit): the parts a control of its kind uses.
struct ControlState {
  std::string Text;  // caption or text
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  int ItemIndex = -1;              // selected item of a radio group or combo box
  std::vector<std::string> Items;  // a combo box's or radio group's list
  std::string Label;               // the label beside an edit or a spin edit
  std::string Hint;                // the tip shown when the pointer rests on it
  // A spin edit's whole-number value, its range and the step of its arrows.
  std::int64_t Value = 0;
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  std::int64_t Step = 1;
  // Locked by the station's operator mode: not usable whatever Enabled says, so nothing that
  // enables the control for its own reasons can open it to an operator.
  bool Locked = false;
  bool operator==(const ControlState&) const = default;
};

class Control {
 public:
  Control() = default;
  explicit Control(ControlState start) : state_(std::move(start)) {}

  const ControlState& State() const { return state_; }
  const std::string& Text() const { return state_.Text; }
  bool Checked() const { return state_.Checked; }
  bool Enabled() const { return state_.Enabled; }
  bool Locked() const { return state_.Locked; }
  // What the window shows: enabled and not locked.
  bool Usable() const { return state_.Enabled && !state_.Locked; }
  bool Visible() const { return state_.Visible; }
  int ItemIndex() const { return state_.ItemIndex; }
  const std::vector<std::string>& Items() const { return state_.Items; }
  const std::string& Label() const { return state_.Label; }
  const std::string& Hint() const { return state_.Hint; }
  std::int64_t Value() const { return state_.Value; }

  void SetText(std::string text);
  void SetChecked(bool checked);
  void SetEnabled(bool enabled);
  void SetLocked(bool locked);
  void SetVisible(bool visible);
  void SetItemIndex(int index);
  void SetItems(std::vector<std::string> items);
  // A spin edit takes a value outside its range as the nearest end of it.
  void SetValue(std::int64_t value);

  Signal<> Changed;

 private:
  template <typename T>
  void Set(T ControlState::*field, T value);

  ControlState state_;
};

}  // namespace px800::view

/*
 * Every setter goes through one template that writes a single ControlState field and emits Changed
 * only when the new value differs from the old.
 */
#include "view/Control.hpp"

#include <algorithm>
#include <utility>

namespace px800::view {

template <typename T>
void Control::Set(T ControlState::*field, T value) {
  // An equal value returns early, so setting the same state again emits nothing.
  if (state_.*field == value) return;
  state_.*field = std::move(value);
  Changed.Emit();
}

void Control::SetText(std::string text) {
  Set(&ControlState::Text, std::move(text));
}
void Control::SetChecked(bool checked) {
  Set(&ControlState::Checked, checked);
}
void Control::SetEnabled(bool enabled) {
  Set(&ControlState::Enabled, enabled);
}
void Control::SetLocked(bool locked) {
  Set(&ControlState::Locked, locked);
}
void Control::SetVisible(bool visible) {
  Set(&ControlState::Visible, visible);
}
void Control::SetItems(std::vector<std::string> items) {
  Set(&ControlState::Items, std::move(items));
}

void Control::SetValue(std::int64_t value) {
  // Min equal to Max, as by default, means no range, and the value is taken as given; with Min 1
  // and Max 10, a value of 15 becomes 10.
  if (state_.Min < state_.Max) value = std::clamp(value, state_.Min, state_.Max);
  Set(&ControlState::Value, value);
}

void Control::SetItemIndex(int index) {
  Set(&ControlState::ItemIndex, index);
}

}  // namespace px800::view

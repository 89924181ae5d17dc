#pragma once

#include <string_view>

#include "view/MainControls.hpp"

namespace px800::app {

// Operator mode of a production station: an operator may load a project, run Auto, Download
// and Retry Failed, look at the views, check the ports, switch to engineer mode and leave;
// everything else that starts something or decides the job is locked.

// Whether operator mode leaves the window's control of this name usable.
bool OperatorMayUse(std::string_view controlName);

// Locks (on) or unlocks every command and job setting of the window an operator may not use.
// A project is how an operator changes the job: its button is shown.
void LockForOperator(view::MainControls& controls, bool on);

// Whether a file dropped on the window may be opened: in operator mode, a project only.
bool OperatorMayOpen(std::string_view path);

}  // namespace px800::app

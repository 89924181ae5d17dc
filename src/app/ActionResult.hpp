#pragma once

#include <string>
#include <utility>

#include "app/Ui.hpp"

namespace px800::app {

// How an action a front end asked for ended: done, or refused with the reason. The reason is
// the text of the box the window shows (an information box when the state is not right yet,
// an error box when a file or a setting is wrong); a command line prints it and ends with the
// result's class.
class ActionResult {
 public:
  enum class Why {
    None,        // done
    NotNow,      // not possible in this state: no chip, no image, no unit (information)
    BadInput,    // a file or a setting that cannot be used (error)
    Stopped,     // the operator stopped it at a question: no box, they know why
    NotWritten,  // the work was done but its file could not be written (error)
  };
  // How a command line ends on it: the input or the state refused it (nothing was sent), or
  // the work itself failed.
  enum class ExitClass { Ok, Refused, Failed };

  ActionResult() = default;
  // Done; what it said when it says something (a project's "... Success!").
  static ActionResult Done(std::string said = {}) { return {Why::None, std::move(said)}; }
  static ActionResult NotNow(std::string reason) { return {Why::NotNow, std::move(reason)}; }
  static ActionResult BadInput(std::string reason) { return {Why::BadInput, std::move(reason)}; }
  static ActionResult Stopped(std::string reason) { return {Why::Stopped, std::move(reason)}; }
  static ActionResult NotWritten(std::string reason) {
    return {Why::NotWritten, std::move(reason)};
  }

  bool Ok() const { return why_ == Why::None; }
  explicit operator bool() const { return Ok(); }
  Why Reason() const { return why_; }
  // Why it was refused; or what it said when done.
  const std::string& Text() const { return text_; }
  ExitClass Exit() const {
    return why_ == Why::None         ? ExitClass::Ok
           : why_ == Why::NotWritten ? ExitClass::Failed
                                     : ExitClass::Refused;
  }

 private:
  ActionResult(Why why, std::string text) : why_(why), text_(std::move(text)) {}

  Why why_ = Why::None;
  std::string text_;
};

// The box of a refusal (none for a stop at a question or a result that is done); returns the
// result, so a check can say and pass it on in one step.
inline ActionResult Say(Ui& ui, ActionResult result) {
  switch (result.Reason()) {
    case ActionResult::Why::NotNow:
      ui.Information(result.Text());
      break;
    case ActionResult::Why::BadInput:
    case ActionResult::Why::NotWritten:
      ui.Error(result.Text());
      break;
    case ActionResult::Why::None:
    case ActionResult::Why::Stopped:
      break;
  }
  return result;
}

}  // namespace px800::app

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/SettingsCollector.hpp"
#include "data/Images.hpp"
#include "data/TargetInfo.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// The job's fingerprint (data/JobFingerprint.hpp) over the settings the controls hold now, and
// the control that shows it. Any change of the chip, the settings, the images or the
// option bytes marks it stale; Refresh computes it again then, not at every keystroke.
class FingerprintWatch {
 public:
  FingerprintWatch(const data::TargetInfo& target, const data::Images& images,
                   const SettingsCollector& settings, view::Presentation& view);
  FingerprintWatch(const FingerprintWatch&) = delete;
  FingerprintWatch& operator=(const FingerprintWatch&) = delete;

  // The job as it stands; computed now.
  std::uint32_t Value() const;
  std::string Text() const;
  // Something it covers changed (the controls it reads tell it themselves).
  void MarkChanged() { stale_ = true; }
  // The shown value, if stale; returns whether the value differs from the one shown before.
  bool Refresh();
  static constexpr std::string_view kNoJob = "--------";
  // The job the last command sent, as its start logged it; empty before the first.
  std::string Sent;
  // The serial-number rule's canonical bytes, when the job has one.
  std::function<std::string()> RuleBytes;

 private:
  const data::TargetInfo& target_;
  const data::Images& images_;
  const SettingsCollector& settings_;
  view::Presentation& view_;
  bool stale_ = true;
  std::string shown_;
};

}  // namespace px800::app

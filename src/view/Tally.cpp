/*
 * Keeps OK and NG counts per channel in a fixed array, adds them up on demand for the totals,
 * yield and summary texts, and emits Changed after every count or reset so bound views redraw.
 */
#include "view/Tally.hpp"

#include <fmt/format.h>

#include "view/Language.hpp"
#include "view/texts.hpp"

namespace px800::view {

Tally::Counts Tally::Total() const {
  Counts total;
  for (const Counts& c : counts_) {
    total.Ok += c.Ok;
    total.Ng += c.Ng;
  }
  return total;
}

double Tally::Yield() const {
  const Counts total = Total();
  // Widened to 64 bits so two counts near the 32-bit limit add without wrapping; 12 OK and 1 NG
  // give 100 × 12 / 13 = 92.3.
  const std::uint64_t all = std::uint64_t{total.Ok} + total.Ng;
  return all == 0 ? 100.0 : 100.0 * total.Ok / static_cast<double>(all);
}

std::string Tally::Summary() const {
  const Counts total = Total();
  if (total.Ok + total.Ng == 0) return Shown(texts::kTallyNone);  // no yield before a chip
  return Shown(fmt::format(texts::kTallySummary, total.Ok, total.Ng, Yield()));
}

std::string Tally::Summary(int channel) const {
  const Counts& c = At(channel);
  return fmt::format("OK {} NG {}", c.Ok, c.Ng);
}

void Tally::Count(int channel, bool ok) {
  Counts& c = counts_[ChannelIndex(channel)];
  ++(ok ? c.Ok : c.Ng);
  Changed.Emit();
}

void Tally::Reset() {
  counts_ = {};
  Changed.Emit();
}

}  // namespace px800::view

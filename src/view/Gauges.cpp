/*
 * Keeps the ten channel gauges. Each setter copies the current gauge, changes one field and hands
 * the copy to Update. Update clamps the range, compares every field and emits Changed with the
 * channel number only on a real difference. ArrangeGauges shows gauges in pairs from channel 1
 * upward.
 */
#include "view/Gauges.hpp"

#include <algorithm>

namespace px800::view {

int Gauge::Percent() const {
  if (Maximum <= 0) return 0;
  // Widening to 64 bits keeps Position times 100 from overflowing; Position 50 of Maximum 200
  // gives 25.
  return static_cast<int>(static_cast<std::int64_t>(Position) * 100 / Maximum);
}

const Gauge& Gauges::At(int channel) const {
  return gauges_[ChannelIndex(channel)];
}

void Gauges::Update(int channel, const Gauge& next) {
  Gauge& gauge = gauges_[ChannelIndex(channel)];
  Gauge clamped = next;
  // A negative Maximum becomes 0, and Position is then held in 0..Maximum, so a Maximum of 0
  // forces Position to 0.
  clamped.Maximum = std::max<std::int32_t>(clamped.Maximum, 0);
  clamped.Position = std::clamp<std::int32_t>(clamped.Position, 0, clamped.Maximum);
  // All seven fields are compared, so a call that changes nothing emits no signal.
  if (clamped.Position == gauge.Position && clamped.Maximum == gauge.Maximum &&
      clamped.Colour == gauge.Colour && clamped.Visible == gauge.Visible &&
      clamped.Result == gauge.Result && clamped.Present == gauge.Present &&
      clamped.SerialNumber == gauge.SerialNumber) {
    return;
  }
  gauge = clamped;
  Changed.Emit(channel);
}

void Gauges::SetPosition(int channel, std::int32_t position) {
  Gauge next = At(channel);
  next.Position = position;
  Update(channel, next);
}

void Gauges::SetRange(int channel, std::int32_t position, std::int32_t maximum) {
  // Both fields are written before Update clamps, so the position is checked against the new
  // maximum, not the old one.
  Gauge next = At(channel);
  next.Maximum = maximum;
  next.Position = position;
  Update(channel, next);
}

void Gauges::SetColour(int channel, GaugeColour colour) {
  Gauge next = At(channel);
  next.Colour = colour;
  Update(channel, next);
}

void Gauges::SetVisible(int channel, bool visible) {
  Gauge next = At(channel);
  next.Visible = visible;
  Update(channel, next);
}

void Gauges::SetSerialNumber(int channel, std::string number) {
  Gauge next = At(channel);
  next.SerialNumber = std::move(number);
  Update(channel, next);
}

void Gauges::SetResult(int channel, std::string result) {
  Gauge next = At(channel);
  next.Result = std::move(result);
  Update(channel, next);
}

void Gauges::SetPresent(int channel, bool present) {
  Gauge next = At(channel);
  next.Present = present;
  Update(channel, next);
}

void ArrangeGauges(Gauges& gauges, int deviceCount) {
  // Rounds up to an even count, capped at ten: 3 devices show 4 gauges, 5 show 6, 11 show 10, and
  // 0 or 1 show one.
  const int shown = deviceCount <= 1 ? 1 : std::min(kChannelCount, (deviceCount + 1) / 2 * 2);
  for (int n = 1; n <= kChannelCount; ++n) gauges.SetVisible(n, n <= shown);
}

}  // namespace px800::view

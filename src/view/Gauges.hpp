#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "view/Channels.hpp"
#include "view/Signal.hpp"

namespace px800::view {

enum class GaugeColour { Blue, Red };

// One channel's progress gauge. The bar runs from 0 to Maximum; Position always lies in
// that range, so a reply that counts past the end shows a full bar, not an overflowing one.
struct Gauge {
  std::int32_t Position = 0;
  std::int32_t Maximum = 100;
  GaugeColour Colour = GaugeColour::Blue;
  bool Visible = false;
  // How the channel's last operation ended, in large letters over the bar: "OK", or "NG" and
  // the step it failed at; empty while it runs and before the first.
  std::string Result;
  // A unit answers on the channel (it identified itself, or reports its chips); a gauge in use
  // without one is shown greyed, apart from the idle gauges of units that are there.
  bool Present = false;
  // The serial number the channel's last chip got, for the gauge's tool tip; empty: none.
  std::string SerialNumber;

  // The percentage the bar shows as text; 0 for an empty range.
  int Percent() const;
};

// The ten channel gauges. Channels are numbered 1 to 10; another number throws
// std::out_of_range.
class Gauges {
 public:
  const Gauge& At(int channel) const;

  void SetPosition(int channel, std::int32_t position);
  // Sets the maximum first, then the position within it.
  void SetRange(int channel, std::int32_t position, std::int32_t maximum);
  void SetColour(int channel, GaugeColour colour);
  void SetVisible(int channel, bool visible);
  void SetResult(int channel, std::string result);
  void SetPresent(int channel, bool present);
  void SetSerialNumber(int channel, std::string number);

  // Emitted with the channel number after any change of that channel's gauge.
  Signal<int> Changed;

 private:
  void Update(int channel, const Gauge& next);

  std::array<Gauge, kChannelCount> gauges_{};
};

// The gauges the window shows for the channels in use: in pairs, at least one.
void ArrangeGauges(Gauges& gauges, int deviceCount);

}  // namespace px800::view

#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <string>

#include "link/Channel.hpp"
#include "view/Presentation.hpp"

namespace px800::gui {

// One channel's gauge: a bar with the channel number and the percentage, blue while it runs,
// green once full, red when the operation failed; when it has ended, "OK" or "NG" and the
// failed step in large letters over it, and the channel's counts at its right end.
class GaugeWidget : public QWidget {
 public:
  GaugeWidget(int channel, QWidget* parent);
  void Set(const view::Gauge& gauge, QString counts);
  // The text drawn over the bar.
  QString Text() const;
  const view::Gauge& Shown() const { return gauge_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The colour the bar is drawn in.
  static QColor ColourOf(const view::Gauge& gauge);
  // The gauge of a channel in use whose unit has not answered, or has gone: drawn greyed.
  static bool NoUnit(const view::Gauge& gauge);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int channel_;
  view::Gauge gauge_;
  QString counts_;
};

// The ten gauges in a column, shown as the core arranges them; each one's tool tip gives its
// channel's port, the unit it found, the channel's last line and the serial number its last
// chip got.
class GaugePanel : public QWidget {
 public:
  using PortName = std::function<std::string(int channel)>;
  GaugePanel(view::Presentation& view, const link::Channels& channels, PortName portName,
             QWidget* parent);
  ~GaugePanel() override;

  GaugeWidget* Gauge(int channel) const { return gauges_[ChannelIndex(channel)]; }

 private:
  void Update(int channel);

  view::Presentation& view_;
  const link::Channels& channels_;
  PortName portName_;
  std::array<GaugeWidget*, kChannelCount> gauges_{};
  std::array<std::string, kChannelCount> lastLines_;
  int gaugesConnection_ = 0;
  int lineConnection_ = 0;
  int tallyConnection_ = 0;
};

}  // namespace px800::gui

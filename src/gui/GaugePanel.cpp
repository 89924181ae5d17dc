#include "gui/GaugePanel.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "gui/Text.hpp"
#include "view/Logger.hpp"

namespace px800::gui {

GaugeWidget::GaugeWidget(int channel, QWidget* parent) : QWidget(parent), channel_(channel) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GaugeWidget::sizeHint() const {
  return {200, fontMetrics().height() + 6};
}

void GaugeWidget::Set(const view::Gauge& gauge) {
  gauge_ = gauge;
  setVisible(gauge.Visible);
  update();
}

QColor GaugeWidget::ColourOf(const view::Gauge& gauge) {
  if (gauge.Colour == view::GaugeColour::Red) return {0xD3, 0x2F, 0x2F};
  if (gauge.Maximum > 0 && gauge.Position >= gauge.Maximum) return {0x2E, 0x9D, 0x48};
  return {0x1E, 0x6F, 0xD9};
}

void GaugeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(frame, palette().base());
  const int percent = gauge_.Percent();
  QRect bar = frame.adjusted(1, 1, 0, 0);
  bar.setWidth(bar.width() * percent / 100);
  painter.fillRect(bar, ColourOf(gauge_));
  painter.setPen(palette().mid().color());
  painter.drawRect(frame);
  // The text stays readable over both halves of the bar.
  const QString text = QStringLiteral("%1   %2%").arg(channel_).arg(percent);
  painter.setPen(palette().text().color());
  painter.setClipRect(frame.adjusted(bar.width(), 0, 0, 0));
  painter.drawText(frame, Qt::AlignCenter, text);
  painter.setPen(Qt::white);
  painter.setClipRect(bar);
  painter.drawText(frame, Qt::AlignCenter, text);
}

GaugePanel::GaugePanel(view::Presentation& view, const link::Channels& channels, PortName portName,
                       QWidget* parent)
    : QWidget(parent), view_(view), channels_(channels), portName_(std::move(portName)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (int n = 1; n <= kChannelCount; ++n) {
    gauges_[ChannelIndex(n)] = new GaugeWidget(n, this);
    layout->addWidget(gauges_[ChannelIndex(n)]);
    Update(n);
  }
  gaugesConnection_ = view.gauges.Changed.Connect([this](int channel) { Update(channel); });
  memoConnection_ = view.memo.Changed.Connect([this](const view::InfoMemo::Change& change) {
    if (change.What != view::InfoMemo::Change::Kind::Appended) return;
    if (const auto split = view::SplitChannelLine(view_.memo.Lines()[change.Index])) {
      lastLines_[ChannelIndex(split->first)] = std::string(split->second);
      Update(split->first);
    }
  });
}

GaugePanel::~GaugePanel() {
  view_.gauges.Changed.Disconnect(gaugesConnection_);
  view_.memo.Changed.Disconnect(memoConnection_);
}

void GaugePanel::Update(int channel) {
  GaugeWidget* gauge = gauges_[ChannelIndex(channel)];
  gauge->Set(view_.gauges.At(channel));
  const std::string port = portName_ ? portName_(channel) : std::string();
  const std::string& unit = channels_.At(channel).Ident;
  const std::string& last = lastLines_[ChannelIndex(channel)];
  QString tip = QStringLiteral("Channel %1").arg(channel);
  if (!port.empty()) tip += QStringLiteral("\nPort: ") + Q(port);
  if (!unit.empty()) tip += QStringLiteral("\nUnit: ") + Q(unit);
  if (!last.empty()) tip += QStringLiteral("\nLast: ") + Q(view::ShownLine(last));
  gauge->setToolTip(tip);
}

}  // namespace px800::gui

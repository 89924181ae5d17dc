/*
 * Draws one progress gauge per channel and keeps a column of them in step with the presentation's
 * gauges, tallies and per-channel log lines. GaugePanel creates a GaugeWidget for each channel
 * from 1 to kChannelCount and subscribes to three change signals. Each signal calls Update, which
 * pushes the channel's gauge state and count summary into its widget through Set and rebuilds that
 * widget's tool tip. A GaugeWidget paints only from the copy that Set stored, so it shows nothing
 * new until Set calls update(). The panel's lambdas capture this, so the destructor disconnects
 * all three subscriptions.
 */
#include "gui/GaugePanel.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "gui/Text.hpp"
#include "view/Logger.hpp"
#include "view/texts.hpp"

namespace px800::gui {

GaugeWidget::GaugeWidget(int channel, QWidget* parent) : QWidget(parent), channel_(channel) {
  // As tall as the result's letters want, and lower when the screen is small.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// The height is one and a half font lines plus 8 px. With a 16 px font that is 16 * 3 / 2 + 8 = 32
// px.
QSize GaugeWidget::sizeHint() const {
  // Room for the result's large letters.
  return {200, fontMetrics().height() * 3 / 2 + 8};
}

QSize GaugeWidget::minimumSizeHint() const {
  // One font line plus 2 px (18 px for a 16 px font). With the Maximum vertical policy, the layout
  // may shrink the gauge anywhere between this and sizeHint.
  return {100, fontMetrics().height() + 2};
}

// An empty counts string means no tally is drawn. Visibility follows gauge.Visible, and update()
// only schedules the repaint that reads the stored copy.
void GaugeWidget::Set(const view::Gauge& gauge, QString counts) {
  gauge_ = gauge;
  counts_ = std::move(counts);
  setVisible(gauge.Visible);
  update();
}

bool GaugeWidget::NoUnit(const view::Gauge& gauge) {
  // All three conditions must hold. A gauge that is not Present but still has a position or a
  // result is drawn normally.
  return !gauge.Present && gauge.Result.empty() && gauge.Position == 0;
}

// The order of checks matters. The greyed case comes first, then an "NG " result, then any other
// result, then the percentage. For channel 3: "NG Verify" gives "3   NG " plus the shown form of
// "Verify", "OK" gives "3   OK", and no result at 42 % gives "3   42%".
QString GaugeWidget::Text() const {
  if (NoUnit(gauge_)) return QStringLiteral("%1   —").arg(channel_);
  // "NG" and the step, the step's name in the language shown.
  if (gauge_.Result.starts_with("NG ")) {
    // substr(3) drops exactly the three characters "NG ". Only the step name passes through
    // QShown; other results go through Q unchanged.
    return QStringLiteral("%1   NG %2").arg(channel_).arg(QShown(gauge_.Result.substr(3)));
  }
  if (!gauge_.Result.empty()) return QStringLiteral("%1   %2").arg(channel_).arg(Q(gauge_.Result));
  return QStringLiteral("%1   %2%").arg(channel_).arg(gauge_.Percent());
}

QColor GaugeWidget::ColourOf(const view::Gauge& gauge) {
  // The first match wins. A failed gauge stays red even when it is full.
  if (gauge.Colour == view::GaugeColour::Red) return {0xD3, 0x2F, 0x2F};
  // Full requires a positive Maximum, so a zero maximum never counts as full and stays in the
  // running colour.
  if (gauge.Maximum > 0 && gauge.Position >= gauge.Maximum) return {0x2E, 0x9D, 0x48};
  return {0x1E, 0x6F, 0xD9};
}

void GaugeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The rectangle is shrunk by one pixel on the right and bottom so that drawRect's one-pixel
  // outline falls inside the widget.
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  // A channel in use without a unit: greyed, unlike the white gauge of a unit that waits.
  if (NoUnit(gauge_)) {
    painter.fillRect(frame, palette().window().color().darker(112));
    painter.setPen(palette().mid().color());
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(frame, Qt::AlignCenter, Text());
    return;
  }
  painter.fillRect(frame, palette().base());
  const int percent = gauge_.Percent();
  // The bar starts one pixel inside the outline and is scaled by integer division. With an inner
  // width of 199 at 50 %, it is 199 * 50 / 100 = 99 px wide.
  QRect bar = frame.adjusted(1, 1, 0, 0);
  bar.setWidth(bar.width() * percent / 100);
  painter.fillRect(bar, ColourOf(gauge_));
  painter.setPen(palette().mid().color());
  painter.drawRect(frame);
  if (!counts_.isEmpty()) {
    // Once the bar covers more than four fifths of the frame (160 px of a 200 px frame), the
    // right-aligned counts sit on the fill, so they turn white.
    painter.setPen(bar.width() > frame.width() * 4 / 5 ? QColor(Qt::white)
                                                       : palette().text().color());
    painter.drawText(frame.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, counts_);
  }
  // An ended operation's result in large letters, as large as the gauge's height allows.
  if (!gauge_.Result.empty()) {
    QFont big = font();
    big.setBold(true);
    // The result is enlarged 1.4 times. If that line height would not fit the frame, the size
    // falls back to the widget's own point size but stays bold.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    if (QFontMetrics(big).height() > frame.height()) big.setPointSizeF(font().pointSizeF());
    painter.setFont(big);
  }
  // The text stays readable over both halves of the bar.
  const QString text = Text();
  painter.setPen(palette().text().color());
  // The text is drawn twice under two clips. The first pass uses the text colour over the empty
  // part to the right of the bar, and the second uses white over the bar, so a character that
  // straddles the edge is split between the two colours.
  painter.setClipRect(frame.adjusted(bar.width(), 0, 0, 0));
  painter.drawText(frame, Qt::AlignCenter, text);
  painter.setPen(Qt::white);
  painter.setClipRect(bar);
  painter.drawText(frame, Qt::AlignCenter, text);
}

// Update runs for each gauge as it is made, so every channel shows its current state before any
// signal arrives.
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
  // A tally change may touch any channel's counts, so every gauge is refreshed.
  tallyConnection_ = view.tally.Changed.Connect([this] {
    for (int n = 1; n <= kChannelCount; ++n) Update(n);
  });
  lineConnection_ = view.log.ChannelLogged.Connect([this](int channel, std::string_view text) {
    // The line is copied because the string_view need not outlive the call. It is stored before
    // Update so the new tool tip already includes it.
    lastLines_[ChannelIndex(channel)] = std::string(text);
    Update(channel);
  });
}

// Without these disconnects the signals would call lambdas that hold a destroyed this.
GaugePanel::~GaugePanel() {
  view_.gauges.Changed.Disconnect(gaugesConnection_);
  view_.log.ChannelLogged.Disconnect(lineConnection_);
  view_.tally.Changed.Disconnect(tallyConnection_);
}

void GaugePanel::Update(int channel) {
  GaugeWidget* gauge = gauges_[ChannelIndex(channel)];
  const view::Tally::Counts& counts = view_.tally.At(channel);
  gauge->Set(view_.gauges.At(channel),
             counts.Ok + counts.Ng == 0 ? QString() : Q(view_.tally.Summary(channel)));
  // portName_ may be an empty function, in which case no port line is added.
  const std::string port = portName_ ? portName_(channel) : std::string();
  const std::string& unit = channels_.At(channel).Ident;
  const std::string& last = lastLines_[ChannelIndex(channel)];
  // Each further line is added only when its value is non-empty, for example "Channel 4\nPort:
  // …\nUnit: …". The last log line passes through view::ShownLine first.
  QString tip = QStringLiteral("Channel %1").arg(channel);
  if (!port.empty()) tip += QStringLiteral("\nPort: ") + Q(port);
  if (!unit.empty()) tip += QStringLiteral("\nUnit: ") + Q(unit);
  if (!last.empty()) tip += QStringLiteral("\nLast: ") + Q(view::ShownLine(last));
  const std::string& number = view_.gauges.At(channel).SerialNumber;
  if (!number.empty()) {
    tip += QStringLiteral("\n") + QShown(fmt::format(view::texts::kGaugeSerialNumber, number));
  }
  gauge->setToolTip(tip);
}

}  // namespace px800::gui

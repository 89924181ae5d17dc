#pragma once

#include <QApplication>
#include <QString>

#include <cstdio>

namespace px800::bench {

// The window's benchmarks run offscreen unless told otherwise (QT_QPA_PLATFORM), without the
// offscreen platform's note at every window that it keeps no size hints. Call before the
// QApplication is made.
inline void QuietOffscreen() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (!text.contains(QStringLiteral("propagateSizeHints")))
      std::fprintf(stderr, "%s\n", qPrintable(text));
  });
}

}  // namespace px800::bench

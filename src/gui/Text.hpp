#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "view/Language.hpp"

namespace px800::gui {

// The core's UTF-8 texts as Qt's strings, and back.
inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) {
  return text.toStdString();
}
// A text of the program as shown in the language chosen (a caption, a message, a pane line).
inline QString QShown(std::string_view text) {
  return Q(view::Shown(text));
}

}  // namespace px800::gui

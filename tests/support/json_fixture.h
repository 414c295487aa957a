#pragma once

#include <QString>
#include <QtGlobal>
#include <string_view>

#include "utils/json.h"

namespace velloran::test {

// A fixture written as JSON text; text that does not parse stops the test program at once.
inline Json parsed(std::string_view text) {
  auto value = parseJson(text);
  if (!value) qFatal("bad fixture JSON: %.*s", int(text.size()), text.data());
  return *value;
}
inline Json parsed(const char *text) { return parsed(std::string_view(text)); }
inline Json parsed(const QString &text) { return parsed(std::string_view(text.toStdString())); }

}  // namespace velloran::test

#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

namespace velloran {

struct SnackBarAction {
  QString label;
  QColor color;
  std::function<void()> onPressed;
};

// One snack bar as a service asks for it; the design system's host decides how it looks.
struct SnackBarMessage {
  QString text;
  QColor background;
  QColor textColor;
  bool floating = true;
  bool persistent = false;  // stays until dismissed instead of dismissing itself
  std::optional<SnackBarAction> action;
};

// Where services show snack bars: the interface's SnackBarService, or a recording host in tests.
class SnackBarHost {
 public:
  virtual ~SnackBarHost() = default;
  virtual void show(SnackBarMessage message) = 0;

  // The host a test installed, else the interface's, bound when the interface starts; before
  // that a bar is only logged.
  static SnackBarHost &instance();
  static void setInstance(SnackBarHost *host);
  static void bindInterfaceHost(SnackBarHost *host);
};

}  // namespace velloran

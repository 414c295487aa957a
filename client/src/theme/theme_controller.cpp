/*
 * Holds the current theme and fades between dark and light. setDark() records the tokens on show
 * and starts fade_, whose values go to step(); that rebuilds current_ and emits dataChanged.
 * step() takes its target from dark_, so dark_ must be set before the fade starts.
 */
#include "theme/theme_controller.h"

#include <QJSEngine>

namespace velloran {

ThemeController::ThemeController(QObject *parent) : QObject(parent), current_(AppTheme::dark()) {
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  fade_.setDuration(kCrossFadeMs);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { step(v.toDouble()); });
  connect(&fade_, &QVariantAnimation::finished, this, [this] { step(1.0); });
}

ThemeController &ThemeController::instance() {
  static ThemeController *theme = new ThemeController();  // lives as long as the process
  return *theme;
}

ThemeController *ThemeController::create(QQmlEngine *, QJSEngine *) {
  auto *theme = &instance();
  QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

// Case and outer spaces are ignored, and a word other than light means dark: " Light " gives
// light, "blue" gives dark.
void ThemeController::setMode(const QString &mode) { setDark(mode.trimmed().toLower() != QLatin1String("light")); }

void ThemeController::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  // Fade from whatever is visible now, also when a fade is still running.
  from_ = current_.tokens();
  // start() does nothing on a running animation, so an earlier fade must be stopped first.
  // Stopping part-way emits no finished signal, which would otherwise jump straight to the new
  // target.
  fade_.stop();
  Q_EMIT modeChanged();
  if (fade_.duration() <= 0) {
    step(1.0);
    return;
  }
  fade_.start();
}

void ThemeController::finishCrossFade() {
  fade_.stop();
  step(1.0);
}

void ThemeController::setCrossFadeDuration(int ms) { fade_.setDuration(qMax(0, ms)); }

// In a full fade from dark to light, t = 0.25 still builds a dark theme from tokens mixed at 0.25,
// while t = 0.5 already builds a light one.
void ThemeController::step(double t) {
  const AppThemeData target = dark_ ? AppTheme::dark() : AppTheme::light();
  if (t >= 1.0) {
    current_ = target;
  } else {
    // Brightness switches half-way; the colours move continuously.
    current_ = AppTheme::build(t < 0.5 ? from_.isDark() : dark_, from_.lerp(target.tokens(), t));
  }
  Q_EMIT dataChanged();
}

// The qualified name reaches the free function; a plain withAlpha would find this member and call
// itself.
QColor ThemeController::withAlpha(const QColor &color, double alpha) const { return velloran::withAlpha(color, alpha); }
QColor ThemeController::blend(const QColor &foreground, const QColor &background) const {
  return alphaBlend(foreground, background);
}

}  // namespace velloran

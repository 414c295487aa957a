/*
 * Keeps the display settings in one shared object that C++ and QML both reach. Each setter returns
 * early when nothing would change, while reset signals unconditionally; the single changed signal
 * makes bindings on any of the properties re-evaluate.
 */
#include "theme/ui_environment.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace velloran {

UiEnvironment::UiEnvironment(QObject *parent) : QObject(parent) {}

UiEnvironment &UiEnvironment::instance() {
  static UiEnvironment *env = new UiEnvironment();  // lives as long as the process
  return *env;
}

UiEnvironment *UiEnvironment::create(QQmlEngine *, QJSEngine *) {
  auto *env = &instance();
  // Without this the QML engine would own the object and delete it with itself, leaving instance()
  // with a dangling pointer.
  QJSEngine::setObjectOwnership(env, QJSEngine::CppOwnership);
  return env;
}

void UiEnvironment::setDisableAnimations(bool on) {
  if (disableAnimations_ == on) return;
  disableAnimations_ = on;
  Q_EMIT changed();
}

void UiEnvironment::setAccessibleNavigation(bool on) {
  if (accessibleNavigation_ == on) return;
  accessibleNavigation_ = on;
  Q_EMIT changed();
}

void UiEnvironment::setReduceMotion(bool on) {
  if (disableAnimations_ == on && accessibleNavigation_ == on) return;
  disableAnimations_ = on;
  accessibleNavigation_ = on;
  Q_EMIT changed();
}

void UiEnvironment::setTextScale(double scale) {
  // Written as a negation so that NaN is rejected along with zero and negative scales.
  if (!(scale > 0) || scale == textScale_) return;
  textScale_ = scale;
  Q_EMIT changed();
}

void UiEnvironment::setTopInset(double inset) {
  if (inset < 0 || inset == topInset_) return;
  topInset_ = inset;
  Q_EMIT changed();
}

void UiEnvironment::reset() {
  disableAnimations_ = accessibleNavigation_ = false;
  textScale_ = 1.0;
  topInset_ = 0.0;
  Q_EMIT changed();
}

}  // namespace velloran

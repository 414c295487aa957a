#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velloran {

// What the platform tells the interface about the user's display wishes: the two
// reduced-motion flags, the text scale and the top inset. One process-wide instance;
// tests set it directly.
class UiEnvironment : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool disableAnimations READ disableAnimations WRITE setDisableAnimations NOTIFY changed)
  Q_PROPERTY(bool accessibleNavigation READ accessibleNavigation WRITE setAccessibleNavigation NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)
  Q_PROPERTY(double topInset READ topInset WRITE setTopInset NOTIFY changed)

 public:
  static UiEnvironment &instance();
  static UiEnvironment *create(QQmlEngine *, QJSEngine *);

  bool disableAnimations() const { return disableAnimations_; }
  bool accessibleNavigation() const { return accessibleNavigation_; }
  bool reduceMotion() const { return disableAnimations_ || accessibleNavigation_; }
  double textScale() const { return textScale_; }
  double topInset() const { return topInset_; }

  void setDisableAnimations(bool on);
  void setAccessibleNavigation(bool on);
  // Convenience for tests: both flags follow.
  Q_INVOKABLE void setReduceMotion(bool on);
  void setTextScale(double scale);
  void setTopInset(double inset);
  // Back to the platform's values (no flags, scale 1, no inset).
  Q_INVOKABLE void reset();

 Q_SIGNALS:
  void changed();

 private:
  explicit UiEnvironment(QObject *parent = nullptr);
  bool disableAnimations_ = false;
  bool accessibleNavigation_ = false;
  double textScale_ = 1.0;
  double topInset_ = 0.0;
};

}  // namespace velloran

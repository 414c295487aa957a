#pragma once

#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include "theme/app_theme.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// The theme every view reads (QML name `Theme`). The mode picks AppTheme.light or
// AppTheme.dark; a change cross-fades the visible theme over 200 ms by interpolating the
// token set. The mode comes from the stored theme preference through setMode.
class ThemeController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(bool dark READ dark NOTIFY modeChanged)
  Q_PROPERTY(velloran::AppThemeData data READ data NOTIFY dataChanged)
  Q_PROPERTY(velloran::WebThemeTokens tokens READ tokens NOTIFY dataChanged)
  Q_PROPERTY(bool crossFading READ crossFading NOTIFY dataChanged)

 public:
  static constexpr int kCrossFadeMs = 200;

  static ThemeController &instance();
  static ThemeController *create(QQmlEngine *, QJSEngine *);

  QString mode() const { return dark_ ? QStringLiteral("dark") : QStringLiteral("light"); }
  bool dark() const { return dark_; }
  // "light" (any case, blanks ignored) gives light; anything else gives dark.
  void setMode(const QString &mode);
  void setDark(bool dark);
  // Jumps to the current mode's theme at once (tests, start-up).
  Q_INVOKABLE void finishCrossFade();
  void setCrossFadeDuration(int ms);

  AppThemeData data() const { return current_; }
  WebThemeTokens tokens() const { return current_.tokens(); }
  bool crossFading() const { return fade_.state() == QAbstractAnimation::Running; }

  // Colour helpers for views.
  Q_INVOKABLE QColor withAlpha(const QColor &color, double alpha) const;
  Q_INVOKABLE QColor blend(const QColor &foreground, const QColor &background) const;

 Q_SIGNALS:
  void modeChanged();
  void dataChanged();

 private:
  explicit ThemeController(QObject *parent = nullptr);
  void step(double t);

  bool dark_ = true;
  AppThemeData current_;
  WebThemeTokens from_;
  QVariantAnimation fade_;
};

}  // namespace velloran

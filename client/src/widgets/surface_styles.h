#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "theme/web_theme_tokens.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// What a card surface looks like in one state.
struct SurfaceLook {
  Q_GADGET
  Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
  Q_PROPERTY(double shadowBlur MEMBER shadowBlur CONSTANT)
  Q_PROPERTY(double shadowOffsetY MEMBER shadowOffsetY CONSTANT)
  Q_PROPERTY(bool emphasised MEMBER emphasised CONSTANT)
  Q_PROPERTY(double scale MEMBER scale CONSTANT)
 public:
  QColor fill;
  QColor outline;
  QColor shadow;
  double shadowBlur = 16;
  double shadowOffsetY = 8;
  bool emphasised = false;
  double scale = 1.0;
};

struct SurfaceState {
  bool interactive = false;  // a tap action is given
  bool hoverable = false;
  bool selected = false;
  bool hovered = false;
  bool focused = false;
  bool pressed = false;
  QColor color;        // invalid: no fill override
  QColor borderColor;  // invalid: no outline override
};
// Hover counts only on a hoverable surface, press and focus only on an interactive one.
SurfaceLook surfaceLook(const WebThemeTokens &tokens, const SurfaceState &state);

// One sidebar item in one state.
struct NavItemLook {
  Q_GADGET
  Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
  Q_PROPERTY(QColor pressedOverlay MEMBER pressedOverlay CONSTANT)
  Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
  Q_PROPERTY(QColor focusRing MEMBER focusRing CONSTANT)
  Q_PROPERTY(QColor dotFill MEMBER dotFill CONSTANT)
  Q_PROPERTY(QColor dotOutline MEMBER dotOutline CONSTANT)
  Q_PROPERTY(int labelWeight MEMBER labelWeight CONSTANT)
  Q_PROPERTY(double scale MEMBER scale CONSTANT)
 public:
  QColor fill;            // transparent when neither selected nor active
  QColor pressedOverlay;  // transparent unless pressed
  QColor foreground;
  QColor shadow;     // transparent unless selected
  QColor focusRing;  // transparent unless focused
  QColor dotFill;
  QColor dotOutline;
  int labelWeight = 500;
  double scale = 1.0;
};
NavItemLook navItemLook(const WebThemeTokens &tokens, bool selected, bool hovered, bool focused, bool pressed);

// Tone of the window's round controls.
namespace DesktopWindowControlTone {
Q_NAMESPACE
QML_ELEMENT
enum Value { Light, Dark };
Q_ENUM_NS(Value)
}  // namespace DesktopWindowControlTone

struct WindowControlLook {
  Q_GADGET
  Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
  Q_PROPERTY(QColor icon MEMBER icon CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
  Q_PROPERTY(double shadowBlur MEMBER shadowBlur CONSTANT)
 public:
  QColor fill, outline, icon, shadow;
  double shadowBlur = 10;
};
WindowControlLook windowControlLook(const WebThemeTokens &tokens, int tone);

// The frosted card's colours.
struct FrostedCardLook {
  Q_GADGET
  Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
  Q_PROPERTY(double shadowBlur MEMBER shadowBlur CONSTANT)
  Q_PROPERTY(QColor glossStart MEMBER glossStart CONSTANT)
  Q_PROPERTY(QColor glossEnd MEMBER glossEnd CONSTANT)
 public:
  QColor fill, outline, shadow, glossStart, glossEnd;
  double shadowBlur = 24;
};
FrostedCardLook frostedCardLook(const WebThemeTokens &tokens, double surfaceOpacity);

// The shell background's three diagonal stops (0, 0.46, 1) and the grain's tint and opacity.
struct AmbientLook {
  Q_GADGET
  Q_PROPERTY(QColor start MEMBER start CONSTANT)
  Q_PROPERTY(QColor middle MEMBER middle CONSTANT)
  Q_PROPERTY(QColor end MEMBER end CONSTANT)
  Q_PROPERTY(QColor grainTint MEMBER grainTint CONSTANT)
  Q_PROPERTY(double grainOpacity MEMBER grainOpacity CONSTANT)
 public:
  QColor start, middle, end, grainTint;
  double grainOpacity = 0.018;
};
AmbientLook ambientLook(const WebThemeTokens &tokens);

// Looks of surfaces, sidebar items and window controls for views (QML name `SurfaceStyle`).
class SurfaceStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The splash page's own colour under the sign-in backdrop (a brand colour, not a token).
  Q_PROPERTY(QColor splashBackground READ splashBackground CONSTANT)
  Q_PROPERTY(QUrl logoSource READ logoSource CONSTANT)
  Q_PROPERTY(QUrl noiseSource READ noiseSource CONSTANT)
 public:
  QColor splashBackground() const;
  QUrl logoSource() const;
  QUrl noiseSource() const;
  static SurfaceStyle *create(QQmlEngine *, QJSEngine *);

  // color / borderColor: a colour overrides, anything else (undefined, null) does not.
  Q_INVOKABLE velloran::SurfaceLook surface(const QVariant &tokens, bool interactive, bool hoverable, bool selected,
                                            bool hovered, bool focused, bool pressed, const QVariant &color,
                                            const QVariant &borderColor) const;
  Q_INVOKABLE velloran::NavItemLook navItem(const QVariant &tokens, bool selected, bool hovered, bool focused,
                                            bool pressed) const;
  Q_INVOKABLE velloran::WindowControlLook windowControl(const QVariant &tokens, int tone) const;
  Q_INVOKABLE velloran::FrostedCardLook frostedCard(const QVariant &tokens, double surfaceOpacity) const;
  Q_INVOKABLE velloran::AmbientLook ambient(const QVariant &tokens) const;

 private:
  explicit SurfaceStyle(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::SurfaceLook)
Q_DECLARE_METATYPE(velloran::NavItemLook)
Q_DECLARE_METATYPE(velloran::WindowControlLook)
Q_DECLARE_METATYPE(velloran::FrostedCardLook)
Q_DECLARE_METATYPE(velloran::AmbientLook)

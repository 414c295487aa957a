#pragma once

#include <array>

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace velloran {

class AppThemeData;

// Replaces the alpha channel (0..1) and keeps the colour channels.
QColor withAlpha(const QColor &color, double alpha);
// Source-over compositing of foreground onto background (8-bit, truncating like the
// painter's own integer blend).
QColor alphaBlend(const QColor &foreground, const QColor &background);
// Linear, channel by channel.
QColor lerpColor(const QColor &a, const QColor &b, double t);
// WCAG 2 relative luminance over sRGB.
double relativeLuminance(const QColor &color);

// A two-colour horizontal gradient (left edge centre to right edge centre, clamped).
class WebGradient {
  Q_GADGET
  QML_VALUE_TYPE(webGradient)
  Q_PROPERTY(QColor start MEMBER start CONSTANT)
  Q_PROPERTY(QColor end MEMBER end CONSTANT)
 public:
  QColor start;
  QColor end;
  bool operator==(const WebGradient &o) const { return start == o.start && end == o.end; }
};

// The colour vocabulary every component paints with. Immutable value; two built-in sets.
class WebThemeTokens {
  Q_GADGET
  QML_VALUE_TYPE(webThemeTokens)
#define VELLORAN_TOKEN(name) Q_PROPERTY(QColor name READ name CONSTANT)
  VELLORAN_TOKEN(canvas)
  VELLORAN_TOKEN(surface)
  VELLORAN_TOKEN(surfaceMuted)
  VELLORAN_TOKEN(accent)
  VELLORAN_TOKEN(accentBright)
  VELLORAN_TOKEN(accentStrong)
  VELLORAN_TOKEN(textPrimary)
  VELLORAN_TOKEN(textSecondary)
  VELLORAN_TOKEN(border)
  VELLORAN_TOKEN(surfaceRaised)
  VELLORAN_TOKEN(surfaceSunken)
  VELLORAN_TOKEN(highlight)
  VELLORAN_TOKEN(shadow)
  VELLORAN_TOKEN(overlaySoft)
  VELLORAN_TOKEN(shadowSoft)
  VELLORAN_TOKEN(accentContainer)
  VELLORAN_TOKEN(surfaceTinted)
  VELLORAN_TOKEN(canvasRaised)
  VELLORAN_TOKEN(onAccent)
  Q_PROPERTY(bool isDark READ isDark CONSTANT)
  VELLORAN_TOKEN(iconSurface)
  VELLORAN_TOKEN(danger)
  VELLORAN_TOKEN(dangerContainer)
  VELLORAN_TOKEN(onDangerContainer)
  VELLORAN_TOKEN(warning)
  VELLORAN_TOKEN(warningContainer)
  VELLORAN_TOKEN(onWarningContainer)
  VELLORAN_TOKEN(success)
  VELLORAN_TOKEN(successContainer)
  VELLORAN_TOKEN(onSuccessContainer)
  VELLORAN_TOKEN(info)
  VELLORAN_TOKEN(infoContainer)
  VELLORAN_TOKEN(onInfoContainer)
  VELLORAN_TOKEN(subtleBorder)
  VELLORAN_TOKEN(canvasSoft)
  VELLORAN_TOKEN(panelSurface)
  VELLORAN_TOKEN(panelSurfaceStrong)
  VELLORAN_TOKEN(surfaceWarm)
  VELLORAN_TOKEN(selectedSurface)
  VELLORAN_TOKEN(selectedBorder)
  VELLORAN_TOKEN(outlineStrong)
  VELLORAN_TOKEN(hoverSurface)
  VELLORAN_TOKEN(disabledText)
  VELLORAN_TOKEN(disabledSurface)
  VELLORAN_TOKEN(progressTrack)
  VELLORAN_TOKEN(placeholder)
#undef VELLORAN_TOKEN
  Q_PROPERTY(velloran::WebGradient planPriceGradient READ planPriceGradient CONSTANT)
  Q_PROPERTY(velloran::WebGradient oneTimePlanPriceGradient READ oneTimePlanPriceGradient CONSTANT)
  Q_PROPERTY(velloran::WebGradient promotionalPlanPriceGradient READ promotionalPlanPriceGradient CONSTANT)

 public:
  static constexpr int kFieldCount = 19;
  // Field order is the declaration order of the 19 colours above.
  enum Field {
    Canvas, Surface, SurfaceMuted, Accent, AccentBright, AccentStrong, TextPrimary, TextSecondary,
    Border, SurfaceRaised, SurfaceSunken, Highlight, Shadow, OverlaySoft, ShadowSoft, AccentContainer,
    SurfaceTinted, CanvasRaised, OnAccent
  };

  WebThemeTokens();  // the built-in dark set (the app's default mode)
  static WebThemeTokens light();
  static WebThemeTokens dark();
  // The token set of the nearest theme: its extension, else the built-in set for its
  // brightness. Never fails; no theme at all gives the light set.
  static WebThemeTokens of(const AppThemeData *theme);
  static WebThemeTokens fromArgb(const std::array<QRgb, kFieldCount> &fields);

  // The strict test on canvas luminance: exactly 0.3 counts as light.
  static bool isDarkLuminance(double luminance) { return luminance < 0.3; }

  // Another value that is not a token set leaves this set unchanged.
  Q_INVOKABLE velloran::WebThemeTokens lerp(const QVariant &other, double t) const;
  WebThemeTokens lerp(const WebThemeTokens &other, double t) const;

  QColor field(Field f) const { return fields_[f]; }
  bool operator==(const WebThemeTokens &o) const { return fields_ == o.fields_; }
  bool operator!=(const WebThemeTokens &o) const { return !(*this == o); }

  QColor canvas() const { return fields_[Canvas]; }
  QColor surface() const { return fields_[Surface]; }
  QColor surfaceMuted() const { return fields_[SurfaceMuted]; }
  QColor accent() const { return fields_[Accent]; }
  QColor accentBright() const { return fields_[AccentBright]; }
  QColor accentStrong() const { return fields_[AccentStrong]; }
  QColor textPrimary() const { return fields_[TextPrimary]; }
  QColor textSecondary() const { return fields_[TextSecondary]; }
  QColor border() const { return fields_[Border]; }
  QColor surfaceRaised() const { return fields_[SurfaceRaised]; }
  QColor surfaceSunken() const { return fields_[SurfaceSunken]; }
  QColor highlight() const { return fields_[Highlight]; }
  QColor shadow() const { return fields_[Shadow]; }
  QColor overlaySoft() const { return fields_[OverlaySoft]; }
  QColor shadowSoft() const { return fields_[ShadowSoft]; }
  QColor accentContainer() const { return fields_[AccentContainer]; }
  QColor surfaceTinted() const { return fields_[SurfaceTinted]; }
  QColor canvasRaised() const { return fields_[CanvasRaised]; }
  QColor onAccent() const { return fields_[OnAccent]; }

  bool isDark() const;
  QColor iconSurface() const;
  QColor danger() const;
  QColor dangerContainer() const;
  QColor onDangerContainer() const;
  QColor warning() const;
  QColor warningContainer() const;
  QColor onWarningContainer() const;
  QColor success() const;
  QColor successContainer() const;
  QColor onSuccessContainer() const;
  QColor info() const;
  QColor infoContainer() const;
  QColor onInfoContainer() const;
  QColor subtleBorder() const;
  QColor canvasSoft() const;
  QColor panelSurface() const;
  QColor panelSurfaceStrong() const;
  QColor surfaceWarm() const;
  QColor selectedSurface() const;
  QColor selectedBorder() const;
  QColor outlineStrong() const;
  QColor hoverSurface() const;
  QColor disabledText() const;
  QColor disabledSurface() const;
  QColor progressTrack() const;
  QColor placeholder() const;
  WebGradient planPriceGradient() const;
  WebGradient oneTimePlanPriceGradient() const;
  WebGradient promotionalPlanPriceGradient() const;

 private:
  explicit WebThemeTokens(const std::array<QRgb, kFieldCount> &fields);
  std::array<QColor, kFieldCount> fields_;
};

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::WebThemeTokens)
Q_DECLARE_METATYPE(velloran::WebGradient)

/*
 * Turns theme tokens plus interaction flags into plain value structs of colours, blurs and scales.
 * The free functions hold the rules and depend only on their arguments; the QML singleton
 * SurfaceStyle converts its QVariant arguments and forwards to them. Because the looks are values
 * computed per call, a view has to ask again when a flag or the tokens change.
 */
#include "widgets/surface_styles.h"

#include <QJSEngine>

#include "widgets/page_components.h"
#include "widgets/painted_items.h"

namespace velloran {

namespace {
// Only a QColor or a string that parses as a colour gives a valid result. Other types, and strings
// that do not parse, give an invalid QColor, which surfaceLook reads as no override.
QColor colourOrInvalid(const QVariant &value) {
  if (value.metaType() == QMetaType::fromType<QColor>()) return value.value<QColor>();
  if (value.metaType() == QMetaType::fromType<QString>()) {
    const QColor c(value.toString());
    return c.isValid() ? c : QColor();
  }
  return {};
}
// Zero alpha but still a valid colour, unlike QColor(), so isValid() cannot be used to test for
// it.
const QColor kTransparent = QColor(0, 0, 0, 0);
}  // namespace

// Raw flags are masked first: with hoverable false, hovered true changes nothing, and the surface
// keeps the plain fill and a blur of 16. Selection is not masked. A press changes only the scale,
// not the emphasis.
SurfaceLook surfaceLook(const WebThemeTokens &t, const SurfaceState &s) {
  const bool hovered = s.hovered && s.hoverable;
  const bool focused = s.focused && s.interactive;
  const bool pressed = s.pressed && s.interactive;
  SurfaceLook look;
  look.emphasised = s.selected || hovered || focused;
  // The order is the priority: explicit colour, then selected, then hovered, then plain. An
  // override replaces only the fill, so a selected card with its own colour still gets the strong
  // outline and the wider shadow.
  if (s.color.isValid()) look.fill = s.color;
  else if (s.selected) look.fill = t.selectedSurface();
  else if (hovered) look.fill = t.hoverSurface();
  else look.fill = t.surface();
  if (s.borderColor.isValid()) look.outline = s.borderColor;
  else look.outline = look.emphasised ? t.outlineStrong() : t.border();
  look.shadow = withAlpha(t.shadow(), t.isDark() ? 0.18 : 0.07);
  look.shadowBlur = look.emphasised ? 22 : 16;
  look.shadowOffsetY = 8;
  look.scale = pressed ? 0.995 : 1.0;
  return look;
}

// Selection outranks the active states for fill and foreground. An unselected item that is pressed
// gets the hover fill, an accent overlay at 0.06 and scale 0.985; a selected one keeps the accent
// fill and takes its overlay from onAccent, which stands out against it.
NavItemLook navItemLook(const WebThemeTokens &t, bool selected, bool hovered, bool focused, bool pressed) {
  const bool active = hovered || focused || pressed;
  NavItemLook look;
  look.fill = selected ? t.accent() : active ? t.hoverSurface() : kTransparent;
  look.pressedOverlay = !pressed ? kTransparent : selected ? withAlpha(t.onAccent(), 0.08) : withAlpha(t.accent(), 0.06);
  look.foreground = selected ? t.onAccent() : active ? t.textPrimary() : t.textSecondary();
  look.shadow = selected ? withAlpha(t.accent(), 0.24) : kTransparent;
  look.focusRing = !focused ? kTransparent : t.isDark() ? t.accent() : t.accentStrong();
  look.dotFill = t.danger();
  // The outline repeats the item's background, accent when selected, so the dot looks cut out of
  // it.
  look.dotOutline = selected ? t.accent() : t.surface();
  look.labelWeight = selected ? 700 : 500;
  look.scale = pressed ? 0.985 : 1.0;
  return look;
}

// The tone arrives as an int, and every value other than Light takes the themed branch. Shadow
// opacity is turned into an 8-bit alpha, so 0.22 becomes 56.
WindowControlLook windowControlLook(const WebThemeTokens &t, int tone) {
  // The light tone sits over pictures (the sign-in backdrop), so its greys are fixed.
  const QColor ink = QColor::fromRgba(0xFF1C1C1C);
  if (tone == DesktopWindowControlTone::Light)
    return {withAlpha(ink, 0.11), withAlpha(ink, 0.2), withAlpha(ink, 0.7), QColor(0, 0, 0, qRound(0.1 * 255)), 10};
  return {withAlpha(t.surface(), 0.78), t.border(), t.textSecondary(), QColor(0, 0, 0, qRound(0.22 * 255)), 14};
}

FrostedCardLook frostedCardLook(const WebThemeTokens &t, double surfaceOpacity) {
  const bool dark = t.isDark();
  FrostedCardLook look;
  // The opacity comes from the caller, so it is limited to 0..1 before it is used as alpha: 1.4
  // gives an opaque fill.
  look.fill = withAlpha(t.surface(), std::clamp(surfaceOpacity, 0.0, 1.0));
  look.outline = withAlpha(t.border(), dark ? 0.62 : 0.84);
  look.shadow = withAlpha(t.shadow(), dark ? 0.22 : 0.09);
  look.shadowBlur = dark ? 24 : 30;
  look.glossStart = withAlpha(t.highlight(), dark ? 0.035 : 0.22);
  look.glossEnd = withAlpha(t.highlight(), 0.0);
  return look;
}

AmbientLook ambientLook(const WebThemeTokens &t) {
  const bool dark = t.isDark();
  AmbientLook look;
  // The tints are blended onto the canvas here, so the view gets finished gradient stops and needs
  // no extra layer.
  look.start = alphaBlend(withAlpha(t.accent(), dark ? 0.035 : 0.055), t.canvas());
  look.middle = t.canvas();
  look.end = alphaBlend(withAlpha(t.canvasSoft(), dark ? 0.28 : 0.72), t.canvas());
  look.grainTint = t.textPrimary();
  look.grainOpacity = dark ? 0.018 : 0.024;
  return look;
}

SurfaceStyle *SurfaceStyle::create(QQmlEngine *, QJSEngine *) {
  static SurfaceStyle *style = new SurfaceStyle();
  // Without C++ ownership the QML engine could delete the static object, and a later create would
  // return a dangling pointer.
  QJSEngine::setObjectOwnership(style, QJSEngine::CppOwnership);
  return style;
}

SurfaceLook SurfaceStyle::surface(const QVariant &tokens, bool interactive, bool hoverable, bool selected,
                                  bool hovered, bool focused, bool pressed, const QVariant &color,
                                  const QVariant &borderColor) const {
  return surfaceLook(tokensFromVariant(tokens), {interactive, hoverable, selected, hovered, focused, pressed,
                                                 colourOrInvalid(color), colourOrInvalid(borderColor)});
}

NavItemLook SurfaceStyle::navItem(const QVariant &tokens, bool selected, bool hovered, bool focused,
                                  bool pressed) const {
  return navItemLook(tokensFromVariant(tokens), selected, hovered, focused, pressed);
}

WindowControlLook SurfaceStyle::windowControl(const QVariant &tokens, int tone) const {
  return windowControlLook(tokensFromVariant(tokens), tone);
}

FrostedCardLook SurfaceStyle::frostedCard(const QVariant &tokens, double surfaceOpacity) const {
  return frostedCardLook(tokensFromVariant(tokens), surfaceOpacity);
}

QColor SurfaceStyle::splashBackground() const { return QColor::fromRgba(auth_backdrop::kDark); }
QUrl SurfaceStyle::logoSource() const { return QUrl(QString::fromLatin1(kSplashLogoUrl)); }
QUrl SurfaceStyle::noiseSource() const { return QUrl(QString::fromLatin1(kNoiseTileUrl)); }

AmbientLook SurfaceStyle::ambient(const QVariant &tokens) const { return ambientLook(tokensFromVariant(tokens)); }

}  // namespace velloran

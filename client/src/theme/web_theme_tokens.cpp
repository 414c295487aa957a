/*
 * Provides the colour arithmetic and the two built-in palettes behind the theme. A token set
 * stores only its base colours; the semantic ones are worked out on each call, mostly by asking
 * isDark() and then picking a fixed colour or one derived from the base colours. Since isDark()
 * looks at the canvas colour and not at a stored mode, a custom or half-faded set chooses its
 * branch by its own canvas.
 */
#include "theme/web_theme_tokens.h"

#include <algorithm>
#include <cmath>

namespace velloran {

QColor withAlpha(const QColor &color, double alpha) {
  QColor c = color.toRgb();
  // Rounds to the nearest step and clamps, so an alpha outside 0..1 is harmless: 0.14 gives 35.7,
  // stored as 36.
  c.setAlpha(std::clamp(static_cast<int>(std::lround(alpha * 255.0)), 0, 255));
  return c;
}

QColor alphaBlend(const QColor &foreground, const QColor &background) {
  const QRgb fg = foreground.rgba();
  const QRgb bg = background.rgba();
  const int alpha = qAlpha(fg);
  if (alpha == 0) return background;
  const int inv = 255 - alpha;
  int backAlpha = qAlpha(bg);
  if (backAlpha == 255) {
    // Opaque background, so the result is opaque too. White at alpha 20 over a channel of 24 gives
    // (20 * 255 + 235 * 24) / 255 = 42.
    return QColor::fromRgb((alpha * qRed(fg) + inv * qRed(bg)) / 255, (alpha * qGreen(fg) + inv * qGreen(bg)) / 255,
                           (alpha * qBlue(fg) + inv * qBlue(bg)) / 255, 255);
  }
  // Only the part of the background that shows through the foreground counts. With both alphas at
  // 128 this is 128 * 127 / 255 = 63, for a result alpha of 191; the colour channels are then
  // weighted 128 to 63.
  backAlpha = (backAlpha * inv) / 255;
  const int outAlpha = alpha + backAlpha;
  if (outAlpha == 0) return QColor::fromRgb(0, 0, 0, 0);
  return QColor::fromRgb((qRed(fg) * alpha + qRed(bg) * backAlpha) / outAlpha,
                         (qGreen(fg) * alpha + qGreen(bg) * backAlpha) / outAlpha,
                         (qBlue(fg) * alpha + qBlue(bg) * backAlpha) / outAlpha, outAlpha);
}

QColor lerpColor(const QColor &a, const QColor &b, double t) {
  const QRgb x = a.rgba();
  const QRgb y = b.rgba();
  // The clamp keeps channels valid when t lies outside 0..1. Halves round away from zero, so 0 to
  // 255 at t = 0.5 gives 128.
  auto ch = [t](int p, int q) { return std::clamp(static_cast<int>(std::lround(p + (q - p) * t)), 0, 255); };
  return QColor::fromRgb(ch(qRed(x), qRed(y)), ch(qGreen(x), qGreen(y)), ch(qBlue(x), qBlue(y)),
                         ch(qAlpha(x), qAlpha(y)));
}

double relativeLuminance(const QColor &color) {
  const QRgb c = color.rgba();
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    // Undoes the sRGB transfer curve, which is a straight line near black: channel 10 (0.0392)
    // takes the linear part, channel 11 (0.0431) the power.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

namespace {
// Entries are 0xAARRGGBB and are matched to the Field enum by position alone, so both tables and
// the enum must change together. Entry 13, for example, is OverlaySoft: white at alpha 0x14.
constexpr std::array<QRgb, WebThemeTokens::kFieldCount> kLight = {
    0xFFF7F8F3, 0xFFFFFDF6, 0xFFEDF2E7, 0xFFF3B52B, 0xFFFFD66D, 0xFF925B00, 0xFF242018,
    0xFF6D6759, 0xFFDED9CC, 0xFFFFFDF6, 0xFFF8F4E8, 0xFFFFFFFF, 0xFF604E24, 0x14FFFFFF,
    0x12DAD5C6, 0xFFFFE7AA, 0xFFE6EBD9, 0xFFF7F8F3, 0xFF17130A};
constexpr std::array<QRgb, WebThemeTokens::kFieldCount> kDark = {
    0xFF0B0B0B, 0xFF181817, 0xFF20201E, 0xFFF3B52B, 0xFFFFD66D, 0xFFC98C18, 0xFFF1EFE7,
    0xFFAAA79C, 0xFF2D2C29, 0xFF1D1D1B, 0xFF151514, 0xFFFFFFFF, 0xFF000000, 0x08110F08,
    0x2E000000, 0xFF332814, 0xFF22231C, 0xFF1A1915, 0xFF17130A};

// Uses fromRgba because the QColor constructor that takes a QRgb ignores its alpha byte.
QColor argb(QRgb v) { return QColor::fromRgba(v); }
}  // namespace

WebThemeTokens::WebThemeTokens() : WebThemeTokens(kDark) {}

WebThemeTokens::WebThemeTokens(const std::array<QRgb, kFieldCount> &fields) {
  for (int i = 0; i < kFieldCount; ++i) fields_[i] = argb(fields[i]);
}

WebThemeTokens WebThemeTokens::fromArgb(const std::array<QRgb, kFieldCount> &fields) { return WebThemeTokens(fields); }
WebThemeTokens WebThemeTokens::light() { return WebThemeTokens(kLight); }
WebThemeTokens WebThemeTokens::dark() { return WebThemeTokens(kDark); }

WebThemeTokens WebThemeTokens::lerp(const QVariant &other, double t) const {
  // Needs the exact type and tries no conversion; an empty variant also ends here.
  if (other.metaType() != QMetaType::fromType<WebThemeTokens>()) return *this;
  return lerp(other.value<WebThemeTokens>(), t);
}

WebThemeTokens WebThemeTokens::lerp(const WebThemeTokens &other, double t) const {
  WebThemeTokens out = *this;
  // Blends the stored fields only. Derived colours follow the blended canvas, so between the
  // built-in sets those with fixed values switch at once when its luminance crosses 0.3, near t =
  // 0.58, instead of fading.
  for (int i = 0; i < kFieldCount; ++i) out.fields_[i] = lerpColor(fields_[i], other.fields_[i], t);
  return out;
}

// The built-in canvases lie far from the 0.3 limit: about 0.003 for dark and 0.93 for light.
bool WebThemeTokens::isDark() const { return isDarkLuminance(relativeLuminance(canvas())); }

// Expands to a whole return statement. Only the chosen side is evaluated, but isDark() recomputes
// the luminance on every call.
#define BRANCH(darkValue, lightValue) return isDark() ? QColor(darkValue) : QColor(lightValue)
QColor WebThemeTokens::iconSurface() const { BRANCH(withAlpha(accent(), 0.14), argb(0xFFF6EFD9)); }
QColor WebThemeTokens::danger() const { BRANCH(argb(0xFFFF7B6F), argb(0xFFC83D36)); }
QColor WebThemeTokens::dangerContainer() const { BRANCH(argb(0xFF421D1A), argb(0xFFFFEFEB)); }
QColor WebThemeTokens::onDangerContainer() const { BRANCH(argb(0xFFFFC7C1), argb(0xFF6C1614)); }
QColor WebThemeTokens::warning() const { BRANCH(accent(), argb(0xFF925B00)); }
QColor WebThemeTokens::warningContainer() const { BRANCH(argb(0xFF3F3112), argb(0xFFFFF8E1)); }
QColor WebThemeTokens::onWarningContainer() const { BRANCH(argb(0xFFFFE29B), argb(0xFF5C3B00)); }
QColor WebThemeTokens::success() const { BRANCH(argb(0xFF5FD39B), argb(0xFF0D8F57)); }
QColor WebThemeTokens::successContainer() const { BRANCH(argb(0xFF173A2B), argb(0xFFE8F8EF)); }
QColor WebThemeTokens::onSuccessContainer() const { BRANCH(argb(0xFFBCEFD6), argb(0xFF063F2B)); }
QColor WebThemeTokens::info() const { BRANCH(argb(0xFF8BB8FF), argb(0xFF3B73C7)); }
QColor WebThemeTokens::infoContainer() const { BRANCH(argb(0xFF182B48), argb(0xFFEDF5FF)); }
QColor WebThemeTokens::onInfoContainer() const { BRANCH(argb(0xFFC8DDFF), argb(0xFF173C72)); }
QColor WebThemeTokens::subtleBorder() const { BRANCH(border(), argb(0xFFDED9CC)); }
QColor WebThemeTokens::canvasSoft() const { BRANCH(argb(0xFF111110), argb(0xFFEDF2E7)); }
// The light side goes through canvasSoft(), which tests isDark() again and lands on its own light
// value.
QColor WebThemeTokens::panelSurface() const { BRANCH(surfaceMuted(), canvasSoft()); }
QColor WebThemeTokens::panelSurfaceStrong() const { BRANCH(surface(), argb(0xFFFFFDF6)); }
QColor WebThemeTokens::surfaceWarm() const { BRANCH(argb(0xFF24221C), argb(0xFFF6EFD9)); }
QColor WebThemeTokens::selectedSurface() const { BRANCH(withAlpha(accent(), 0.14), argb(0xFFFFF0C8)); }
QColor WebThemeTokens::selectedBorder() const { BRANCH(withAlpha(accent(), 0.34), argb(0xFFDDB458)); }
QColor WebThemeTokens::outlineStrong() const { BRANCH(withAlpha(accent(), 0.32), argb(0x59A46F0C)); }
QColor WebThemeTokens::hoverSurface() const {
  // Composites a faint white onto the surface, so the result is opaque whenever the surface is,
  // unlike the withAlpha tints above, which let the backdrop through.
  BRANCH(alphaBlend(QColor::fromRgba(0x14FFFFFF), surface()), argb(0xFFFFFAF0));
}
QColor WebThemeTokens::disabledText() const { BRANCH(withAlpha(textSecondary(), 0.48), argb(0xFF918B7D)); }
QColor WebThemeTokens::disabledSurface() const { BRANCH(withAlpha(surfaceMuted(), 0.46), argb(0xFFECE9DF)); }
QColor WebThemeTokens::progressTrack() const { BRANCH(surfaceMuted(), argb(0xFFE7E3D7)); }
#undef BRANCH
// Needs no branch, because textPrimary already differs between the sets.
QColor WebThemeTokens::placeholder() const { return withAlpha(textPrimary(), 0.42); }

WebGradient WebThemeTokens::planPriceGradient() const {
  return isDark() ? WebGradient{argb(0xFFA8FBD3), argb(0xFF80DDF8)} : WebGradient{argb(0xFF0B7C72), argb(0xFF246E8F)};
}
WebGradient WebThemeTokens::oneTimePlanPriceGradient() const {
  return isDark() ? WebGradient{argb(0xFFD4C2FF), argb(0xFFA78BFA)} : WebGradient{argb(0xFF6941C6), argb(0xFF4E5BA6)};
}
WebGradient WebThemeTokens::promotionalPlanPriceGradient() const {
  return isDark() ? WebGradient{argb(0xFFFFC068), argb(0xFFFF6B5F)} : WebGradient{argb(0xFFB45309), argb(0xFFB42318)};
}

}  // namespace velloran

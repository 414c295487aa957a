/*
 * Derives a light or dark theme from one set of colour tokens. AppTheme::build stores the tokens
 * as the theme's extension and fills the colour roles and text styles from them, while the widget
 * methods work out their colours on demand, mostly through tokens(). A later change of the
 * extension therefore reaches those methods but not the roles and styles already filled in.
 */
#include "theme/app_theme.h"

namespace velloran {

// The extension wins over the dark flag, which matters only when there is no extension. Without a
// theme the light tokens are used.
WebThemeTokens WebThemeTokens::of(const AppThemeData *theme) {
  if (!theme) return WebThemeTokens::light();
  if (theme->extension) return *theme->extension;
  return theme->dark ? WebThemeTokens::dark() : WebThemeTokens::light();
}

// QFont has no line height, so lineHeight is not applied here, nor is the colour; code that draws
// the text has to use both itself.
QFont TextStyle::font(double textScale) const {
  QFont f;
  // The platform's default face first, then the fallback list.
  QStringList list{QFont().defaultFamily()};
  // Qt tries the families in order, so later ones supply glyphs that the default face lacks.
  list += families;
  f.setFamilies(list);
  // A scale of zero or less counts as 1. Size 13 at scale 1.5 is 19.5 and rounds to 20; the floor
  // of 1 is there because setPixelSize does not accept zero.
  f.setPixelSize(qMax(1, qRound(size * (textScale > 0 ? textScale : 1.0))));
  // Weight 0 means unset and leaves the font's default weight.
  if (weight > 0) f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// Holds the same faces as textFamilies with the first two swapped, so a face added to one list
// belongs in the other too.
const QStringList &AppTheme::displayFamilies() {
  // WenQuanYi Micro Hei is the CJK face Linux builds carry where the macOS faces are absent.
  static const QStringList list{"SF Pro Display", "SF Pro Text",      "PingFang SC",         "Helvetica Neue",
                                "Microsoft YaHei", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"};
  return list;
}

const QStringList &AppTheme::textFamilies() {
  static const QStringList list{"SF Pro Text",     "SF Pro Display",   "PingFang SC",         "Helvetica Neue",
                                "Microsoft YaHei", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"};
  return list;
}

namespace {
TextStyle style(double size, double lineHeight, int weight, const QColor &color, const QStringList &families) {
  TextStyle s;
  s.size = size;
  s.lineHeight = lineHeight;
  s.weight = weight;
  s.color = color;
  s.families = families;
  return s;
}
}  // namespace

AppThemeData AppTheme::light() { return build(false, WebThemeTokens::light()); }
AppThemeData AppTheme::dark() { return build(true, WebThemeTokens::dark()); }

AppThemeData AppTheme::build(bool dark, const WebThemeTokens &t) {
  AppThemeData d;
  d.dark = dark;
  // Keeping the tokens here makes tokens() return the same set that the roles below are taken
  // from.
  d.extension = t;
  d.primary = t.accent();
  d.onPrimary = t.onAccent();
  d.secondary = t.accentStrong();
  d.onSecondary = t.onAccent();
  d.surface = t.surface();
  d.onSurface = t.textPrimary();
  d.error = t.danger();
  // Text on the error colour is the canvas colour in the dark theme and white in the light one;
  // dangerButtonForeground makes the same choice.
  d.onError = dark ? t.canvas() : QColor(Qt::white);
  d.outline = t.border();
  d.outlineVariant = t.subtleBorder();
  d.shadow = t.shadow();
  d.scrim = QColor(Qt::black);
  d.scaffoldBackground = t.canvas();
  d.canvasColor = t.canvas();
  // These general strengths are separate from the ones in stateOverlay, so a change here does not
  // alter that method's result.
  d.focusColor = withAlpha(t.accent(), 0.16);
  d.hoverColor = withAlpha(t.accent(), 0.08);
  d.splashColor = withAlpha(t.accent(), 0.12);
  d.dividerColor = t.border();

  const auto &display = displayFamilies();
  const auto &text = textFamilies();
  const QColor primaryText = t.textPrimary();
  const QColor secondaryText = t.textSecondary();
  // Replaced styles set only the listed values.
  d.displayLarge = style(32, 1.16, 700, primaryText, display);
  d.displayMedium = style(26, 1.2, 700, primaryText, display);
  d.headlineSmall = style(22, 1.25, 700, primaryText, display);
  d.titleLarge = style(18, 1.3, 600, primaryText, display);
  d.titleMedium = style(16, 0, 600, primaryText, display);
  d.bodyLarge = style(15, 1.55, 400, primaryText, text);
  // The 0 is an unset weight, so the font keeps its default, unlike the explicit 400 of bodyLarge.
  d.bodyMedium = style(14, 1.5, 0, secondaryText, text);
  d.labelLarge = style(14, 1.2, 600, primaryText, text);
  d.labelMedium = style(13, 1.2, 600, secondaryText, text);
  // Kept base styles (the standard type scale), recoloured: display and headline styles
  // take the display colour, the rest the body colour.
  d.displaySmall = style(36, 44.0 / 36.0, 400, primaryText, {});
  // The factor is written as line pixels over font pixels, here 40 over 32, or 1.25. The empty
  // family list leaves only the platform's default face.
  d.headlineLarge = style(32, 40.0 / 32.0, 400, primaryText, {});
  d.headlineMedium = style(28, 36.0 / 28.0, 400, primaryText, {});
  d.titleSmall = style(14, 20.0 / 14.0, 500, secondaryText, {});
  d.bodySmall = style(12, 16.0 / 12.0, 400, secondaryText, {});
  d.labelSmall = style(11, 16.0 / 11.0, 500, secondaryText, {});

  d.dialogTitle = style(20, 0, 700, primaryText, display);
  d.dialogContent = style(14, 1.55, 0, secondaryText, text);
  d.snackBarContent = style(14, 0, 0, primaryText, text);
  d.segmentedLabel = style(13, 0, 600, secondaryText, text);
  // Tooltip text takes the canvas colour, the reverse of ordinary text, so it needs a background
  // that contrasts with the canvas.
  d.tooltipText = style(12, 0, 0, t.canvas(), text);
  d.appBarTitle = style(18, 0, 600, primaryText, display);
  return d;
}

WebThemeTokens AppThemeData::tokens() const { return WebThemeTokens::of(this); }

// The first state that holds decides, from pressed through hovered to focused. A control both
// hovered and focused gets 0.10, not 0.12.
QColor AppThemeData::stateOverlay(bool pressed, bool hovered, bool focused) const {
  const QColor accent = tokens().accent();
  if (pressed) return withAlpha(accent, 0.18);
  if (hovered) return withAlpha(accent, 0.10);
  if (focused) return withAlpha(accent, 0.12);
  return QColor(Qt::transparent);
}

QColor AppThemeData::textButtonForeground(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.textPrimary() : t.disabledText();
}

// Hover replaces the background colour itself here, and a disabled button ignores it.
QColor AppThemeData::filledButtonBackground(bool enabled, bool hovered) const {
  const auto t = tokens();
  if (!enabled) return t.disabledSurface();
  return hovered ? t.accentBright() : t.accent();
}

QColor AppThemeData::filledButtonForeground(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.onAccent() : t.disabledText();
}

// There is no hover case because elevatedButtonOverlay supplies that tint. The disabled colour is
// surfaceMuted, not the disabledSurface of the filled button.
QColor AppThemeData::elevatedButtonBackground(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.accent() : t.surfaceMuted();
}

QColor AppThemeData::elevatedButtonForeground(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.onAccent() : t.disabledText();
}

// The tint comes from onAccent because the enabled background is already the accent. Focus shares
// the branch with pressed, so a focused button stays at 0.10 when hovered too.
QColor AppThemeData::elevatedButtonOverlay(bool pressed, bool hovered, bool focused) const {
  const QColor fg = tokens().onAccent();
  if (pressed || focused) return withAlpha(fg, 0.10);
  if (hovered) return withAlpha(fg, 0.08);
  return QColor(Qt::transparent);
}

QColor AppThemeData::outlinedButtonForeground(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.textPrimary() : t.disabledText();
}

QColor AppThemeData::outlinedButtonSide(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.border() : withAlpha(t.border(), 0.56);
}

QColor AppThemeData::iconButtonForeground(bool enabled) const {
  const auto t = tokens();
  return enabled ? t.textSecondary() : t.disabledText();
}

// The three states share one strength, so their order does not matter here.
QColor AppThemeData::iconButtonOverlay(bool pressed, bool hovered, bool focused) const {
  if (!pressed && !hovered && !focused) return QColor(Qt::transparent);
  return withAlpha(tokens().accent(), 0.12);
}

// The dark flag picks the branch while the tokens supply the colour, so the two have to agree, as
// they do in light() and dark(). Both fills are translucent and let the background show through.
QColor AppThemeData::textFieldFill() const {
  const auto t = tokens();
  return dark ? withAlpha(t.highlight(), 0.055) : withAlpha(t.surface(), 0.86);
}

// An error beats focus for the colour, while textFieldBorderWidth ignores the error. A focused
// field with an error gets a danger border 1.5 wide.
QColor AppThemeData::textFieldBorder(bool focused, bool error) const {
  const auto t = tokens();
  if (error) return t.danger();
  return focused ? t.accent() : t.border();
}

double AppThemeData::textFieldBorderWidth(bool focused, bool) const { return focused ? 1.5 : 1.0; }

QColor AppThemeData::switchThumb(bool on) const {
  const auto t = tokens();
  return on ? t.onAccent() : t.textSecondary();
}

QColor AppThemeData::switchTrack(bool on) const {
  const auto t = tokens();
  return on ? t.accent() : t.surfaceMuted();
}

QColor AppThemeData::checkboxFill(bool checked) const {
  return checked ? tokens().accent() : QColor(Qt::transparent);
}

QColor AppThemeData::radioFill(bool selected) const {
  const auto t = tokens();
  return selected ? t.accent() : t.textSecondary();
}

QColor AppThemeData::segmentedBackground(bool selected) const {
  return selected ? tokens().selectedSurface() : QColor(Qt::transparent);
}

// Disabled is tested first, so a selected but disabled segment shows the disabled colour.
QColor AppThemeData::segmentedForeground(bool enabled, bool selected) const {
  const auto t = tokens();
  if (!enabled) return t.disabledText();
  return selected ? t.textPrimary() : t.textSecondary();
}

QColor AppThemeData::scrollbarThumb(bool hovered) const {
  return withAlpha(tokens().textSecondary(), hovered ? 0.52 : 0.32);
}

QColor AppThemeData::dangerButtonBackground() const { return tokens().danger(); }

// The choice follows the tokens' isDark() and not the theme's dark flag, so it stays matched to
// the canvas colour it may return.
QColor AppThemeData::dangerButtonForeground() const {
  const auto t = tokens();
  return t.isDark() ? t.canvas() : QColor(Qt::white);
}

// Tinted from onDangerContainer and not the accent, with one strength for the three states.
QColor AppThemeData::dangerButtonOverlay(bool pressed, bool hovered, bool focused) const {
  if (!pressed && !hovered && !focused) return QColor(Qt::transparent);
  return withAlpha(tokens().onDangerContainer(), 0.1);
}

// This reads only the dark flag, so replacing the extension leaves the barrier unchanged.
QColor AppThemeData::dialogBarrier() const { return withAlpha(QColor(Qt::black), dark ? 0.58 : 0.34); }

// If build ever takes a further input, that input has to be compared here too, or differing themes
// would count as equal.
bool AppThemeData::operator==(const AppThemeData &o) const {
  // Everything else is built from these two.
  return dark == o.dark && extension == o.extension;
}

}  // namespace velloran

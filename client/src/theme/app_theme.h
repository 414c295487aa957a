#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "theme/web_theme_tokens.h"

namespace velloran {

// One text style. Values left unset (0) come from the surrounding text when drawn.
class TextStyle {
  Q_GADGET
  QML_VALUE_TYPE(textStyle)
  Q_PROPERTY(double size MEMBER size CONSTANT)
  Q_PROPERTY(double lineHeight MEMBER lineHeight CONSTANT)  // multiple of the size; 0 = not set
  Q_PROPERTY(int weight MEMBER weight CONSTANT)             // 0 = not set
  Q_PROPERTY(QColor color MEMBER color CONSTANT)
  Q_PROPERTY(QStringList families MEMBER families CONSTANT)
 public:
  double size = 14;
  double lineHeight = 0;
  int weight = 0;
  QColor color;
  QStringList families;

  // The font at the user's text scale; the platform face first, then the fallback list.
  Q_INVOKABLE QFont font(double textScale = 1.0) const;
  bool operator==(const TextStyle &o) const {
    return size == o.size && lineHeight == o.lineHeight && weight == o.weight && color == o.color &&
           families == o.families;
  }
};

// A complete theme: colour scheme, type scale, theme-wide colours, the token set as its one
// extension, and the state colours of every styled control.
class AppThemeData {
  Q_GADGET
  QML_VALUE_TYPE(appThemeData)
  Q_PROPERTY(bool dark MEMBER dark CONSTANT)
  Q_PROPERTY(velloran::WebThemeTokens tokens READ tokens CONSTANT)
  Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
  Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
  Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
  Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
  Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
  Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
  Q_PROPERTY(QColor error MEMBER error CONSTANT)
  Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
  Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
  Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)
  Q_PROPERTY(QColor scaffoldBackground MEMBER scaffoldBackground CONSTANT)
  Q_PROPERTY(QColor canvasColor MEMBER canvasColor CONSTANT)
  Q_PROPERTY(QColor focusColor MEMBER focusColor CONSTANT)
  Q_PROPERTY(QColor hoverColor MEMBER hoverColor CONSTANT)
  Q_PROPERTY(QColor splashColor MEMBER splashColor CONSTANT)
  Q_PROPERTY(QColor dividerColor MEMBER dividerColor CONSTANT)
#define VELLORAN_STYLE(name) Q_PROPERTY(velloran::TextStyle name MEMBER name CONSTANT)
  VELLORAN_STYLE(displayLarge)
  VELLORAN_STYLE(displayMedium)
  VELLORAN_STYLE(displaySmall)
  VELLORAN_STYLE(headlineLarge)
  VELLORAN_STYLE(headlineMedium)
  VELLORAN_STYLE(headlineSmall)
  VELLORAN_STYLE(titleLarge)
  VELLORAN_STYLE(titleMedium)
  VELLORAN_STYLE(titleSmall)
  VELLORAN_STYLE(bodyLarge)
  VELLORAN_STYLE(bodyMedium)
  VELLORAN_STYLE(bodySmall)
  VELLORAN_STYLE(labelLarge)
  VELLORAN_STYLE(labelMedium)
  VELLORAN_STYLE(labelSmall)
  VELLORAN_STYLE(dialogTitle)
  VELLORAN_STYLE(dialogContent)
  VELLORAN_STYLE(snackBarContent)
  VELLORAN_STYLE(segmentedLabel)
  VELLORAN_STYLE(tooltipText)
  VELLORAN_STYLE(appBarTitle)
#undef VELLORAN_STYLE

 public:
  bool dark = true;
  std::optional<WebThemeTokens> extension;  // the theme's only extension
  QColor primary, onPrimary, secondary, onSecondary, surface, onSurface, error, onError, outline,
      outlineVariant, shadow, scrim;
  QColor scaffoldBackground, canvasColor, focusColor, hoverColor, splashColor, dividerColor;
  TextStyle displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall, titleLarge,
      titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;
  // Component text styles.
  TextStyle dialogTitle, dialogContent, snackBarContent, segmentedLabel, tooltipText, appBarTitle;

  // The token set of this theme: its extension, else the built-in set for its brightness.
  WebThemeTokens tokens() const;

  // Shared state overlay: pressed, else hovered, else focused; transparent when none applies.
  Q_INVOKABLE QColor stateOverlay(bool pressed, bool hovered, bool focused) const;
  Q_INVOKABLE QColor textButtonForeground(bool enabled) const;
  Q_INVOKABLE QColor filledButtonBackground(bool enabled, bool hovered) const;
  Q_INVOKABLE QColor filledButtonForeground(bool enabled) const;
  Q_INVOKABLE QColor elevatedButtonBackground(bool enabled) const;
  Q_INVOKABLE QColor elevatedButtonForeground(bool enabled) const;
  // Elevated buttons keep the standard overlay: their foreground at low alpha.
  Q_INVOKABLE QColor elevatedButtonOverlay(bool pressed, bool hovered, bool focused) const;
  Q_INVOKABLE QColor outlinedButtonForeground(bool enabled) const;
  Q_INVOKABLE QColor outlinedButtonSide(bool enabled) const;
  Q_INVOKABLE QColor iconButtonForeground(bool enabled) const;
  Q_INVOKABLE QColor iconButtonOverlay(bool pressed, bool hovered, bool focused) const;
  Q_INVOKABLE QColor textFieldFill() const;
  Q_INVOKABLE QColor textFieldBorder(bool focused, bool error) const;
  Q_INVOKABLE double textFieldBorderWidth(bool focused, bool error) const;
  Q_INVOKABLE QColor switchThumb(bool on) const;
  Q_INVOKABLE QColor switchTrack(bool on) const;
  Q_INVOKABLE QColor checkboxFill(bool checked) const;
  Q_INVOKABLE QColor radioFill(bool selected) const;
  Q_INVOKABLE QColor segmentedBackground(bool selected) const;
  Q_INVOKABLE QColor segmentedForeground(bool enabled, bool selected) const;
  Q_INVOKABLE QColor scrollbarThumb(bool hovered) const;
  // The danger tone of the confirmation dialog's primary button.
  Q_INVOKABLE QColor dangerButtonBackground() const;
  Q_INVOKABLE QColor dangerButtonForeground() const;
  Q_INVOKABLE QColor dangerButtonOverlay(bool pressed, bool hovered, bool focused) const;
  // Dialog barrier colour for this theme's brightness.
  Q_INVOKABLE QColor dialogBarrier() const;

  bool operator==(const AppThemeData &o) const;
};

// Builds the two app themes. Pure: every call builds a fresh theme from constants.
struct AppTheme {
  static AppThemeData light();
  static AppThemeData dark();
  static AppThemeData build(bool dark, const WebThemeTokens &tokens);

  static const QStringList &displayFamilies();
  static const QStringList &textFamilies();
};

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::TextStyle)
Q_DECLARE_METATYPE(velloran::AppThemeData)

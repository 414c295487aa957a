/*
 * Supplies page views with banner colours, step indicator states and labels, layout sizes and the
 * pull-to-refresh threshold. The calculations are free functions, and PageStyle passes QML calls
 * on to them, adding what a view does not hand over itself: the current theme's tokens or the
 * window's top inset.
 */
#include "widgets/page_components.h"

#include <QJSEngine>
#include <algorithm>

#include "theme/theme_controller.h"
#include "theme/ui_environment.h"

namespace velloran {

WebThemeTokens tokensFromVariant(const QVariant &tokens) {
  // The type must match exactly; undefined or a plain JS object falls through to the theme.
  if (tokens.metaType() == QMetaType::fromType<WebThemeTokens>()) return tokens.value<WebThemeTokens>();
  return ThemeController::instance().tokens();
}

FeedbackPalette feedbackPalette(const WebThemeTokens &t, int tone) {
  switch (tone) {
    case VelloranFeedbackTone::Success:
      return {t.success(), t.successContainer(), t.onSuccessContainer(), QStringLiteral("checkCircle")};
    case VelloranFeedbackTone::Warning:
      return {t.warning(), t.warningContainer(), t.onWarningContainer(), QStringLiteral("warning")};
    case VelloranFeedbackTone::Danger:
      return {t.danger(), t.dangerContainer(), t.onDangerContainer(), QStringLiteral("error")};
    case VelloranFeedbackTone::Info:
    // A number outside the enum, which QML can pass as a plain int, is drawn as Info.
    default:
      return {t.info(), t.infoContainer(), t.onInfoContainer(), QStringLiteral("info")};
  }
}

StepState stepState(int index, int currentStep) { return {index == currentStep, index < currentStep}; }

QString stepIndicatorLabel(const QStringList &steps, int currentStep) {
  if (steps.isEmpty()) return {};
  const int count = static_cast<int>(steps.size());
  // With three steps, a current step of 5 gives the last label and "3 / 3", and -1 gives the first
  // and "1 / 3".
  const int c = std::clamp(currentStep, 0, count - 1);
  return steps[c] + QStringLiteral(", ") + QString::number(c + 1) + QStringLiteral(" / ") + QString::number(count);
}

bool isBlankText(const QString &text) { return text.trimmed().isEmpty(); }

namespace page_layout {
bool usesDesktopMainPageLayout() { return true; }
double mainPageTopInset(double fallback) { return usesDesktopMainPageLayout() ? 24 : fallback; }
double shellTabTopInset(double topPadding, bool alreadyApplied) { return alreadyApplied ? 12 : 12 + topPadding; }
// 800 stays 800, 1400 becomes 1040, and a negative width becomes 0.
double mainPageFrameWidth(double available) { return std::max(0.0, std::min(available, kMainPageMaxWidth)); }
}  // namespace page_layout

namespace pull_refresh {
// A pull of exactly 40 does not refresh yet, although pullProgress() already gives 1 there; 20
// gives 0.5.
bool releaseStartsRefresh(double overshoot, bool refreshing) { return !refreshing && overshoot > kDisplacement; }
double pullProgress(double overshoot) { return std::clamp(overshoot / kDisplacement, 0.0, 1.0); }
}  // namespace pull_refresh

PageStyle *PageStyle::create(QQmlEngine *, QJSEngine *) {
  static PageStyle *style = new PageStyle();
  // Keeps the QML engine from deleting the static object.
  QJSEngine::setObjectOwnership(style, QJSEngine::CppOwnership);
  return style;
}

FeedbackPalette PageStyle::feedbackPalette(const QVariant &tokens, int tone) const {
  // Qualified because the member of the same name hides the free function.
  return velloran::feedbackPalette(tokensFromVariant(tokens), tone);
}

double PageStyle::shellTabTopInset(bool alreadyApplied) const {
  return page_layout::shellTabTopInset(UiEnvironment::instance().topInset(), alreadyApplied);
}

}  // namespace velloran

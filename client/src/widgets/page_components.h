#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "theme/web_theme_tokens.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// Tone of an inline message banner.
namespace VelloranFeedbackTone {
Q_NAMESPACE
QML_ELEMENT
enum Value { Info, Success, Warning, Danger };
Q_ENUM_NS(Value)
}  // namespace VelloranFeedbackTone

// The four values a banner of one tone is drawn with.
struct FeedbackPalette {
  Q_GADGET
  Q_PROPERTY(QColor icon MEMBER icon CONSTANT)
  Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
  Q_PROPERTY(QColor text MEMBER text CONSTANT)
  Q_PROPERTY(QString glyph MEMBER glyph CONSTANT)
 public:
  QColor icon;
  QColor fill;
  QColor text;
  QString glyph;  // AppIcon name
};

FeedbackPalette feedbackPalette(const WebThemeTokens &tokens, int tone);

// One step of a step indicator. The current step is compared unclamped, so a current step
// past the end completes every step and a negative one completes none.
struct StepState {
  bool current = false;
  bool completed = false;
  bool active() const { return current || completed; }
};
StepState stepState(int index, int currentStep);
// "<label of the clamped step>, <n> / <count>"; empty for no steps.
QString stepIndicatorLabel(const QStringList &steps, int currentStep);

// Blank after trimming (a title of spaces counts as absent).
bool isBlankText(const QString &text);

namespace page_layout {
inline constexpr double kMainPageMaxWidth = 1040;
// This client only runs on desktop platforms, where the desktop main-page layout applies.
bool usesDesktopMainPageLayout();
double mainPageTopInset(double fallback);
double shellTabTopInset(double topPadding, bool alreadyApplied);
double mainPageFrameWidth(double available);
}  // namespace page_layout

// Pull to refresh: the list pulled down past its top edge by more than the indicator's
// displacement and let go starts a refresh, unless one is already running.
namespace pull_refresh {
inline constexpr double kDisplacement = 40;
bool releaseStartsRefresh(double overshoot, bool refreshing);
// How far the pull has come towards the trigger point, 0..1 (the indicator's arc).
double pullProgress(double overshoot);
}  // namespace pull_refresh

// The page-structure helpers for views (QML name `PageStyle`).
class PageStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  static PageStyle *create(QQmlEngine *, QJSEngine *);

  Q_INVOKABLE velloran::FeedbackPalette feedbackPalette(const QVariant &tokens, int tone) const;
  Q_INVOKABLE bool stepCurrent(int index, int currentStep) const { return stepState(index, currentStep).current; }
  Q_INVOKABLE bool stepCompleted(int index, int currentStep) const { return stepState(index, currentStep).completed; }
  Q_INVOKABLE QString stepLabel(const QStringList &steps, int currentStep) const {
    return stepIndicatorLabel(steps, currentStep);
  }
  Q_INVOKABLE bool isBlank(const QString &text) const { return isBlankText(text); }
  Q_INVOKABLE bool usesDesktopMainPageLayout() const { return page_layout::usesDesktopMainPageLayout(); }
  Q_INVOKABLE double mainPageTopInset(double fallback) const { return page_layout::mainPageTopInset(fallback); }
  // The top padding is the area under the hidden title bar (UiEnvironment.topInset).
  Q_INVOKABLE double shellTabTopInset(bool alreadyApplied) const;
  Q_INVOKABLE double mainPageFrameWidth(double available) const { return page_layout::mainPageFrameWidth(available); }
  Q_INVOKABLE bool pullStartsRefresh(double overshoot, bool refreshing) const {
    return pull_refresh::releaseStartsRefresh(overshoot, refreshing);
  }
  Q_INVOKABLE double pullProgress(double overshoot) const { return pull_refresh::pullProgress(overshoot); }

 private:
  explicit PageStyle(QObject *parent = nullptr) : QObject(parent) {}
};

// Reads a token set handed over from QML; anything else gives the current theme's set.
WebThemeTokens tokensFromVariant(const QVariant &tokens);

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::FeedbackPalette)

#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>

#include "theme/web_theme_tokens.h"
#include "utils/json.h"
#include "widgets/shared_components.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

class AppLocalizations;
struct UserInfo;

// The plan the profile page names, and the price style of its traffic bar.
struct AccountPlanSummary {
  QString name;
  PlanPriceVisualKind::Value visualKind = PlanPriceVisualKind::Recurring;
};

// From the plan catalogue, the subscription map (legacy keys) and the account's plan id. No
// name anywhere gives "No Subscription" without a plan id, "Unknown Plan" with one.
AccountPlanSummary resolveAccountPlanSummary(const Json &plans, const Json &subscribe, std::int64_t userPlanId);

// The traffic figures of the subscription map: used = u + d (saturating), total, and the used
// fraction clamped to 0..1 (0 without a total).
struct AccountTrafficFigures {
  std::int64_t used = 0;
  std::int64_t total = 0;
  double fraction = 0;
};
AccountTrafficFigures accountTrafficFigures(const Json &subscribe);

// The status line of the connection card: the shell's message, else a word for the state.
QString accountConnectionDetail(const QString &statusText, const QString &statusName);

// The shell status name, trimmed and lower-cased; anything but connected, connecting and error
// is disconnected.
QString accountNormalizedState(const QString &statusName);

// How the connection card draws one state.
struct AccountConnectionVisual {
  Q_GADGET
  Q_PROPERTY(QString icon MEMBER icon CONSTANT)
  Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
  Q_PROPERTY(QColor background MEMBER background CONSTANT)
  Q_PROPERTY(QColor iconBackground MEMBER iconBackground CONSTANT)
  Q_PROPERTY(QColor border MEMBER border CONSTANT)
  Q_PROPERTY(QColor detailColor MEMBER detailColor CONSTANT)
  Q_PROPERTY(QColor labelColor MEMBER labelColor CONSTANT)
 public:
  QString icon;  // AppIcon name
  QColor foreground;
  QColor background;
  QColor iconBackground;
  QColor border;
  QColor detailColor;
  QColor labelColor;
};
AccountConnectionVisual accountConnectionVisual(const WebThemeTokens &tokens, const QString &state);

// The subscription card: expired when the expiry second is not after now (the current second
// is expired); 0 or less never expires.
bool accountIsExpired(std::int64_t expiredAt, qint64 nowMs);

// The texts of the traffic-reset pill: the lead part, the part with the count, and the whole
// sentence (its accessible label). localization null: none in scope.
struct ResetCountdownCopy {
  QString title;
  QString remaining;
  QString full;
};
ResetCountdownCopy resetCountdownCopy(const AppLocalizations *localization, const QString &uiLocale,
                                      std::int64_t days);

// The "Expired" tag's text; without a localisation Chinese only for the locale exactly "zh".
QString accountExpiredTagText(const AppLocalizations *localization, const QString &uiLocale);

// The card header: compact below 560 wide or above text scale 1.3; the tag above the plan
// name below 320 wide at a scale above 1.3.
bool accountHeaderCompact(double width, double textScale);
bool accountHeaderStacked(double width, double textScale);

// The page: an icon-only logout button below a header 620 wide; the two info sections side by
// side from a content width of 760.
bool accountLogoutIconOnly(double headerWidth);
bool accountSectionsSideBySide(double contentWidth);

// The rules of the profile page and its stateless cards, for their views (QML name `AccountRules`).
class AccountRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  static AccountRules *create(QQmlEngine *, QJSEngine *);

  // Against the process clock.
  Q_INVOKABLE bool isExpired(double expiredAt) const;
  // {title, remaining, full} in the interface's localisation, for that UI locale.
  Q_INVOKABLE QVariantMap resetCountdownCopy(double days, const QString &uiLocale) const;
  Q_INVOKABLE QString expiredTagText(const QString &uiLocale) const;
  Q_INVOKABLE QString formatEpoch(double epochSeconds) const;  // "—" beyond the date range
  Q_INVOKABLE QString formatBytes(double bytes) const;
  Q_INVOKABLE bool headerCompact(double width, double textScale) const { return accountHeaderCompact(width, textScale); }
  Q_INVOKABLE bool headerStacked(double width, double textScale) const { return accountHeaderStacked(width, textScale); }
  Q_INVOKABLE bool logoutIconOnly(double headerWidth) const { return accountLogoutIconOnly(headerWidth); }
  Q_INVOKABLE bool sectionsSideBySide(double width) const { return accountSectionsSideBySide(width); }
  Q_INVOKABLE QString normalizedState(const QString &statusName) const { return accountNormalizedState(statusName); }
  Q_INVOKABLE velloran::AccountConnectionVisual visualFor(const QVariant &tokens, const QString &state) const;

 private:
  explicit AccountRules(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::AccountConnectionVisual)

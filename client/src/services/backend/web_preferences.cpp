/*
 * Settles the interface language as "zh" or "en" and the theme as light or dark. The constructor
 * picks a language from the platform tag at once, so the getters have usable values before load()
 * runs, and load() then puts the stored choices over them and emits changed().
 */
#include "services/backend/web_preferences.h"

#include <QLocale>
#include <QRegularExpression>

#include "l10n/app_locale.h"
#include "utils/preference_store.h"

namespace velloran {

QString platformLocaleTag() {
  const QLocale system = QLocale::system();
  const QStringList languages = system.uiLanguages();
  return languages.isEmpty() ? system.name() : languages.first();
}

WebPreferenceController::WebPreferenceController(const QString &systemLocaleTag, PreferenceStore *store,
                                                 QObject *parent)
    : QObject(parent), store_(store) {
  locale_ = canonicalLanguageCode(systemLocaleTag).startsWith(QLatin1String("zh")) ? QStringLiteral("zh")
                                                                                     : QStringLiteral("en");
}

PreferenceStore &WebPreferenceController::store() const {
  return store_ ? *store_ : PreferenceStore::instance();
}

QCoro::Task<> WebPreferenceController::load() {
  const QString storedLocale = store().getString(kLocaleKey).value_or(QString()).trimmed().toLower();
  const QString storedTheme = store().getString(kThemeModeKey).value_or(QString()).trimmed().toLower();

  // A missing or other stored language, such as "fr", keeps the current locale. The theme has no
  // such memory: everything except "light" gives dark.
  QString nextLocale = locale_;
  if (storedLocale.startsWith(QLatin1String("zh"))) {
    nextLocale = QStringLiteral("zh");
  } else if (storedLocale.startsWith(QLatin1String("en"))) {
    nextLocale = QStringLiteral("en");
  }
  const ThemeMode nextTheme = storedTheme == QLatin1String("light") ? ThemeMode::light : ThemeMode::dark;

  // Compared before the members are overwritten, since afterwards no difference could be seen.
  const bool changedValues = nextLocale != locale_ || nextTheme != themeMode_;
  const bool first = !loaded_;
  locale_ = nextLocale;
  themeMode_ = nextTheme;
  loaded_ = true;
  if (changedValues || first) Q_EMIT changed();
  co_return;
}

}  // namespace velloran

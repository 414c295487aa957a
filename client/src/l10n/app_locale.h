#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <QString>

#include "l10n/generated/app_localizations.h"

namespace velloran {

// The two UI languages.
inline constexpr const char *kSupportedAppLocales[] = {"en", "zh"};

// Raised by lookupAppLocalizations for a language that has no table.
class UnsupportedLocaleError : public std::invalid_argument {
 public:
  explicit UnsupportedLocaleError(const QString &locale);
  QString locale() const { return locale_; }

 private:
  QString locale_;
};

// Language subtag of a locale name ("zh-Hant-TW", "en_GB", " ZH_cn "), lower-cased, with
// a deprecated ISO 639 / IANA code replaced by its preferred one ("iw" -> "he").
QString canonicalLanguageCode(const QString &localeName);

// The table for a locale's language; raises UnsupportedLocaleError for anything but en, zh.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &localeName);

// Loads tables for the UI: admits only the supported languages, loads at once, never reloads.
struct AppLocalizationsDelegate {
  bool isSupported(const QString &localeName) const;
  std::unique_ptr<AppLocalizations> load(const QString &localeName) const { return lookupAppLocalizations(localeName); }
  bool shouldReload(const AppLocalizationsDelegate &) const { return false; }
};

// App locale before the stored preference is read: Chinese for a Chinese platform language.
QString platformAppLocale(const QString &systemLocaleName);
// The stored locale preference: trimmed and lower-cased, "zh…" or "en…"; anything else
// gives no choice (the current language stays).
std::optional<QString> storedAppLocale(const QString &stored);

}  // namespace velloran

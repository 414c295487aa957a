/*
 * Reduces locale names to a language code and picks the English or Chinese text table from it.
 * Lookup is strict and throws for other languages, while the platform choice falls back to English
 * and the stored preference may give no choice. Callers that must not throw test isSupported first
 * or pass a name from platformAppLocale.
 */
#include "l10n/app_locale.h"

#include <QHash>

namespace velloran {

// Keeps the name as the caller gave it, not the canonical code, for both the message and locale().
UnsupportedLocaleError::UnsupportedLocaleError(const QString &locale)
    : std::invalid_argument(("Unsupported locale \"" + locale + "\": the app has tables for en and zh only")
                                .toStdString()),
      locale_(locale) {}

namespace {
// Deprecated language subtags and their preferred values (IANA language subtag registry).
const QHash<QString, QString> &deprecatedLanguages() {
  // Keys are lower-case and looked up once, so an entry must map straight to its final code; a
  // chain would stop after one step. No entry leads to en or zh, so the map does not widen the set
  // of supported languages.
  static const QHash<QString, QString> map{
      {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
      {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"},
      {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"},
      {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"},
      {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
      {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
      {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
      {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
      {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
      {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
      {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
      {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
      {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
  };
  return map;
}
}  // namespace

QString canonicalLanguageCode(const QString &localeName) {
  const QString trimmed = localeName.trimmed();
  qsizetype end = 0;
  // Stops at the first separator of any style: "zh_CN.UTF-8" ends at index 2 and gives "zh". A
  // name without a separator is taken whole, and an empty one stays empty.
  while (end < trimmed.size() && trimmed[end] != u'-' && trimmed[end] != u'_' && trimmed[end] != u'.' &&
         trimmed[end] != u'@')
    ++end;
  const QString language = trimmed.left(end).toLower();
  return deprecatedLanguages().value(language, language);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &localeName) {
  const QString language = canonicalLanguageCode(localeName);
  if (language == QLatin1String("en")) return std::make_unique<AppLocalizationsEn>();
  if (language == QLatin1String("zh")) return std::make_unique<AppLocalizationsZh>();
  throw UnsupportedLocaleError(localeName);
}

// Must accept the same codes as lookupAppLocalizations, because LocalizationScope::setLocale
// relies on it to keep load from throwing.
bool AppLocalizationsDelegate::isSupported(const QString &localeName) const {
  const QString language = canonicalLanguageCode(localeName);
  return language == QLatin1String("en") || language == QLatin1String("zh");
}

QString platformAppLocale(const QString &systemLocaleName) {
  // Any other language, or an empty name, gives English, so the result always has a table.
  return canonicalLanguageCode(systemLocaleName).startsWith(QLatin1String("zh")) ? QStringLiteral("zh")
                                                                               : QStringLiteral("en");
}

std::optional<QString> storedAppLocale(const QString &stored) {
  // Only the prefix is tested, so "zh-Hans" gives zh, while "fr" gives no choice.
  const QString value = stored.trimmed().toLower();
  if (value.startsWith(QLatin1String("zh"))) return QStringLiteral("zh");
  if (value.startsWith(QLatin1String("en"))) return QStringLiteral("en");
  return std::nullopt;
}

}  // namespace velloran

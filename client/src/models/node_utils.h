#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velloran {

class ServerNode;

struct CountryDefinition {
  QString code;         // two upper-case letters
  QString chineseName;
  QString englishName;
  QStringList aliases;  // the Chinese name first; ASCII aliases in upper case
};

// Country of a node, inferred from its parameters or its name, and the names shown for it.
class NodeUtils {
 public:
  // The bucket of nodes without a recognisable country (never returned by detection).
  static inline const QString kOther = QStringLiteral("OTHER");

  // The first of the extra keys country_code, countryCode, country, region_code, regionCode,
  // region, location that names a country; else the country in the node's name.
  static std::optional<QString> extractCountryCodeFromNode(const ServerNode &node);

  // Flags, codes and aliases found in the text; the earliest match wins, then the longest,
  // then the first found (flags, then table order, each code before its aliases). A code or
  // an ASCII alias counts only where no ASCII letter touches it.
  static std::optional<QString> extractCountryCode(const QString &text);

  // English or Chinese display name of a code; unknown codes are shown in upper case.
  static QString countryName(const QString &code, const QLocale &locale);

  static const std::vector<CountryDefinition> &countries();
  static const CountryDefinition *countryByCode(const QString &code);  // code in upper case
};

}  // namespace velloran

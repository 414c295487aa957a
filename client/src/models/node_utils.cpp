/*
 * Infers a country code from free text and supplies display names for codes. Text is trimmed and
 * upper-cased, then searched for the first flag and for the first code or alias of a fixed country
 * table; the two hits are compared to choose the winner. Node detection feeds extra parameters
 * through that search before falling back to the node's name. The country table is built once and
 * never changed, and the code lookup and the token index both keep pointers into it.
 */
#include "models/node_utils.h"

#include <QHash>
#include <algorithm>
#include <cstring>

#include "models/server_node.h"

namespace velloran {
namespace {

// Enough as a letter test here, because the searched text is already upper-cased.
bool isAsciiUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

bool isAscii(const QString &s) {
  for (QChar c : s) {
    if (c.unicode() > 0x7F) return false;
  }
  return true;
}

// The range holds 26 code points, one for each letter from A (U+1F1E6) to Z (U+1F1FF).
bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// The index counts UTF-16 code units and stays -1 when there is no flag, which callers test before
// using the two code points.
struct FlagHit {
  qsizetype index = -1;
  char32_t first = 0;
  char32_t second = 0;
};

// The first pair of regional-indicator code points of the text. Every flag is four code units
// long, so among flags the first one found is the best.
FlagHit firstFlag(QStringView text) {
  bool previousIsIndicator = false;
  char32_t previous = 0;
  qsizetype previousIndex = 0;
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    const qsizetype index = i;
    char32_t point;
    // Indicators lie outside the 16-bit range, so each arrives as a surrogate pair and must be
    // joined before the range test. An unpaired surrogate is taken as a point of its own and
    // cannot match.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      point = QChar::surrogateToUcs4(c, text[i + 1]);
      i += 2;
    } else {
      point = c.unicode();
      ++i;
    }
    const bool indicator = isRegionalIndicator(point);
    // The two indicators must be adjacent, since any other point in between resets
    // previousIsIndicator. Of three in a row, the first two form the flag.
    if (indicator && previousIsIndicator) return {previousIndex, previous, point};
    previousIsIndicator = indicator;
    previous = point;
    previousIndex = index;
  }
  return {};
}

std::vector<CountryDefinition> buildCountries() {
  struct Row {
    const char16_t *code;
    const char16_t *chinese;
    const char16_t *english;
    std::initializer_list<const char16_t *> aliases;
  };
  // Row order matters only if two rows share a text, because two equally long texts that match at
  // one position must be identical. Aliases need not be sorted by length here; the index does
  // that.
  static const Row rows[] = {
    {u"CN", u"中国", u"China", {u"中国", u"中國", u"CHINA"}},
    {u"US", u"美国", u"USA", {u"美国", u"美國", u"UNITED STATES OF AMERICA", u"UNITED STATES", u"USA"}},
    {u"HK", u"香港", u"Hong Kong", {u"香港", u"HONG KONG", u"HONGKONG"}},
    {u"TW", u"台湾", u"Taiwan", {u"台湾", u"台灣", u"TAIWAN"}},
    {u"JP", u"日本", u"Japan", {u"日本", u"JAPAN"}},
    {u"KR", u"韩国", u"Korea", {u"韩国", u"韓國", u"REPUBLIC OF KOREA", u"SOUTH KOREA", u"KOREA"}},
    {u"SG", u"新加坡", u"Singapore", {u"新加坡", u"SINGAPORE"}},
    {u"GB", u"英国", u"UK", {u"英国", u"英國", u"UNITED KINGDOM", u"GREAT BRITAIN", u"BRITAIN", u"ENGLAND", u"UK"}},
    {u"DE", u"德国", u"Germany", {u"德国", u"德國", u"GERMANY"}},
    {u"FR", u"法国", u"France", {u"法国", u"法國", u"FRANCE"}},
    {u"CA", u"加拿大", u"Canada", {u"加拿大", u"CANADA"}},
    {u"AU", u"澳大利亚", u"Australia", {u"澳大利亚", u"澳大利亞", u"澳洲", u"AUSTRALIA"}},
    {u"NL", u"荷兰", u"Netherlands", {u"荷兰", u"荷蘭", u"NETHERLANDS", u"HOLLAND"}},
    {u"RU", u"俄罗斯", u"Russia", {u"俄罗斯", u"俄羅斯", u"RUSSIA"}},
    {u"IN", u"印度", u"India", {u"印度", u"INDIA"}},
    {u"BR", u"巴西", u"Brazil", {u"巴西", u"BRAZIL"}},
    {u"TR", u"土耳其", u"Turkey", {u"土耳其", u"TURKEY", u"TURKIYE"}},
    {u"MX", u"墨西哥", u"Mexico", {u"墨西哥", u"MEXICO"}},
    {u"MY", u"马来西亚", u"Malaysia", {u"马来西亚", u"馬來西亞", u"MALAYSIA"}},
    {u"TH", u"泰国", u"Thailand", {u"泰国", u"泰國", u"THAILAND"}},
    {u"VN", u"越南", u"Vietnam", {u"越南", u"VIETNAM"}},
    {u"PH", u"菲律宾", u"Philippines", {u"菲律宾", u"菲律賓", u"PHILIPPINES"}},
    {u"ID", u"印度尼西亚", u"Indonesia", {u"印度尼西亚", u"印度尼西亞", u"印尼", u"INDONESIA"}},
    {u"AE", u"阿联酋", u"UAE", {u"阿联酋", u"阿聯酋", u"UNITED ARAB EMIRATES", u"UAE"}},
    {u"IL", u"以色列", u"Israel", {u"以色列", u"ISRAEL"}},
    {u"SA", u"沙特阿拉伯", u"Saudi Arabia", {u"沙特阿拉伯", u"沙烏地阿拉伯", u"SAUDI ARABIA"}},
    {u"ZA", u"南非", u"South Africa", {u"南非", u"SOUTH AFRICA"}},
    {u"NZ", u"新西兰", u"New Zealand", {u"新西兰", u"紐西蘭", u"NEW ZEALAND"}},
    {u"ES", u"西班牙", u"Spain", {u"西班牙", u"SPAIN"}},
    {u"IT", u"意大利", u"Italy", {u"意大利", u"義大利", u"ITALY"}},
    {u"PT", u"葡萄牙", u"Portugal", {u"葡萄牙", u"PORTUGAL"}},
    {u"CH", u"瑞士", u"Switzerland", {u"瑞士", u"SWITZERLAND"}},
    {u"AT", u"奥地利", u"Austria", {u"奥地利", u"奧地利", u"AUSTRIA"}},
    {u"BE", u"比利时", u"Belgium", {u"比利时", u"比利時", u"BELGIUM"}},
    {u"IE", u"爱尔兰", u"Ireland", {u"爱尔兰", u"愛爾蘭", u"IRELAND"}},
    {u"SE", u"瑞典", u"Sweden", {u"瑞典", u"SWEDEN"}},
    {u"NO", u"挪威", u"Norway", {u"挪威", u"NORWAY"}},
    {u"FI", u"芬兰", u"Finland", {u"芬兰", u"芬蘭", u"FINLAND"}},
    {u"DK", u"丹麦", u"Denmark", {u"丹麦", u"丹麥", u"DENMARK"}},
    {u"PL", u"波兰", u"Poland", {u"波兰", u"波蘭", u"POLAND"}},
    {u"CZ", u"捷克", u"Czechia", {u"捷克", u"CZECH REPUBLIC", u"CZECHIA"}},
    {u"RO", u"罗马尼亚", u"Romania", {u"罗马尼亚", u"羅馬尼亞", u"ROMANIA"}},
    {u"HU", u"匈牙利", u"Hungary", {u"匈牙利", u"HUNGARY"}},
    {u"UA", u"乌克兰", u"Ukraine", {u"乌克兰", u"烏克蘭", u"UKRAINE"}},
    {u"GR", u"希腊", u"Greece", {u"希腊", u"希臘", u"GREECE"}},
    {u"BG", u"保加利亚", u"Bulgaria", {u"保加利亚", u"BULGARIA"}},
    {u"RS", u"塞尔维亚", u"Serbia", {u"塞尔维亚", u"塞爾維亞", u"SERBIA"}},
    {u"HR", u"克罗地亚", u"Croatia", {u"克罗地亚", u"克羅地亞", u"CROATIA"}},
    {u"IS", u"冰岛", u"Iceland", {u"冰岛", u"冰島", u"ICELAND"}},
    {u"LU", u"卢森堡", u"Luxembourg", {u"卢森堡", u"盧森堡", u"LUXEMBOURG"}},
    {u"EE", u"爱沙尼亚", u"Estonia", {u"爱沙尼亚", u"愛沙尼亞", u"ESTONIA"}},
    {u"LV", u"拉脱维亚", u"Latvia", {u"拉脱维亚", u"拉脫維亞", u"LATVIA"}},
    {u"LT", u"立陶宛", u"Lithuania", {u"立陶宛", u"LITHUANIA"}},
    {u"AR", u"阿根廷", u"Argentina", {u"阿根廷", u"ARGENTINA"}},
    {u"CL", u"智利", u"Chile", {u"智利", u"CHILE"}},
    {u"CO", u"哥伦比亚", u"Colombia", {u"哥伦比亚", u"哥倫比亞", u"COLOMBIA"}},
    {u"PE", u"秘鲁", u"Peru", {u"秘鲁", u"秘魯", u"PERU"}},
    {u"PA", u"巴拿马", u"Panama", {u"巴拿马", u"巴拿馬", u"PANAMA"}},
    {u"CR", u"哥斯达黎加", u"Costa Rica", {u"哥斯达黎加", u"哥斯達黎加", u"COSTA RICA"}},
    {u"KZ", u"哈萨克斯坦", u"Kazakhstan", {u"哈萨克斯坦", u"哈薩克斯坦", u"KAZAKHSTAN"}},
    {u"PK", u"巴基斯坦", u"Pakistan", {u"巴基斯坦", u"PAKISTAN"}},
    {u"BD", u"孟加拉国", u"Bangladesh", {u"孟加拉国", u"孟加拉國", u"BANGLADESH"}},
    {u"LK", u"斯里兰卡", u"Sri Lanka", {u"斯里兰卡", u"斯里蘭卡", u"SRI LANKA"}},
    {u"NP", u"尼泊尔", u"Nepal", {u"尼泊尔", u"尼泊爾", u"NEPAL"}},
    {u"MO", u"澳门", u"Macau", {u"澳门", u"澳門", u"MACAU", u"MACAO"}},
  };
  std::vector<CountryDefinition> out;
  for (const Row &row : rows) {
    CountryDefinition d{QString::fromUtf16(row.code), QString::fromUtf16(row.chinese), QString::fromUtf16(row.english), {}};
    for (const char16_t *alias : row.aliases) d.aliases << QString::fromUtf16(alias);
    out.push_back(std::move(d));
  }
  return out;
}

// Every code and alias of the table, upper-cased once, grouped by the code unit they start
// with. Within a group the longer text comes first and equal lengths keep table order (each
// code before its aliases), so the first text that matches at a position is the one the
// tie-break rule picks there.
struct Token {
  QString text;  // upper case
  const QString *code;
  bool bounded;  // ASCII: counts only where no ASCII letter touches it
};

// A lookup by first code unit, which lets the scan pass quickly over positions where no token can
// start. A bitmap answers whether a group exists, and a binary search over the sorted groups then
// finds it.
class TokenIndex {
 public:
  TokenIndex() {
    std::vector<Token> all;
    for (const CountryDefinition &d : NodeUtils::countries()) {
      // The code itself is a token too, and always bounded. The stored pointer stays valid because
      // countries() returns a static table.
      all.push_back({d.code, &d.code, true});
      for (const QString &alias : d.aliases) {
        const QString upper = alias.toUpper();
        // Chinese aliases are not bounded, so they also match when letters touch them, as in
        // "香港HK".
        all.push_back({upper, &d.code, isAscii(upper)});
      }
    }
    // Sorting by first unit makes each group contiguous for the loop below. Longer texts go first
    // so that "SOUTH KOREA" would be tried ahead of any shorter text beginning the same way. The
    // sort must be stable to keep table order among equal lengths, and front() requires every text
    // to be non-empty.
    std::stable_sort(all.begin(), all.end(), [](const Token &a, const Token &b) {
      if (a.text.front() != b.text.front()) return a.text.front().unicode() < b.text.front().unicode();
      return a.text.size() > b.text.size();
    });
    for (size_t i = 0; i < all.size();) {
      const char16_t first = all[i].text.front().unicode();
      size_t j = i;
      while (j < all.size() && all[j].text.front().unicode() == first) ++j;
      groups_.push_back({first, std::vector<Token>(all.begin() + static_cast<std::ptrdiff_t>(i),
                                                   all.begin() + static_cast<std::ptrdiff_t>(j))});
      // One bit per possible code unit: 'U' is 85, so it sets bit 21 of word 1.
      starts_[first / 64] |= quint64(1) << (first % 64);
      i = j;
    }
  }

  // The tokens starting with c, or nullptr.
  const std::vector<Token> *startingWith(char16_t c) const {
    // This test must come before the search: the iterator below is dereferenced without an end
    // check, which is valid only because each set bit has a group.
    if (!(starts_[c / 64] & (quint64(1) << (c % 64)))) return nullptr;
    auto it = std::lower_bound(groups_.begin(), groups_.end(), c,
                               [](const Group &g, char16_t value) { return g.first < value; });
    return &it->tokens;
  }

 private:
  struct Group {
    char16_t first;
    std::vector<Token> tokens;
  };
  std::vector<Group> groups_;  // by first code unit
  // 1024 words of 64 bits cover all 65,536 code units, so no value of c is out of range.
  quint64 starts_[65536 / 64] = {};
};

const TokenIndex &tokenIndex() {
  // Built on first use and shared by later searches.
  static const TokenIndex index;
  return index;
}

// A null code means no match; otherwise it points into the country table.
struct TableHit {
  qsizetype index = -1;
  qsizetype length = 0;
  const QString *code = nullptr;
};

// The earliest table match in upper, the longest there, then the first in table order; only
// positions up to last are looked at (a later match could not beat a flag).
TableHit firstTableMatch(QStringView upper, qsizetype last) {
  const TokenIndex &index = tokenIndex();
  const char16_t *u = upper.utf16();
  const qsizetype n = upper.size();
  for (qsizetype p = 0; p < n && p <= last; ++p) {
    const std::vector<Token> *tokens = index.startingWith(u[p]);
    if (!tokens) continue;
    // Depends only on the position, so it is worked out once for all tokens tried there.
    const bool letterBefore = p > 0 && isAsciiUpper(u[p - 1]);
    for (const Token &token : *tokens) {
      const qsizetype length = token.text.size();
      // Keeps the comparison below, and the look at the unit after the token, inside the text.
      if (length > n - p) continue;
      // Stops codes from matching inside words: in "AUSTIN", "AU" is followed by S and "US" is
      // preceded by A, so neither counts. Digits and punctuation do not block, so "US01" and
      // "HK-2" match.
      if (token.bounded && (letterBefore || (p + length < n && isAsciiUpper(u[p + length])))) continue;
      if (std::memcmp(u + p, token.text.utf16(), static_cast<size_t>(length) * sizeof(char16_t)) != 0) continue;
      // Returning at once is right because positions are scanned in ascending order and each group
      // has its longest text first.
      return {p, length, token.code};
    }
  }
  return {};
}

// Any language other than English gets the Chinese names.
bool usesEnglish(const QLocale &locale) {
  return QLocale::languageToCode(locale.language()).toLower() == u"en";
}

}  // namespace

const std::vector<CountryDefinition> &NodeUtils::countries() {
  // Must stay unmodified after construction: reallocating it would leave the pointers in the code
  // lookup and token index dangling.
  static const std::vector<CountryDefinition> table = buildCountries();
  return table;
}

const CountryDefinition *NodeUtils::countryByCode(const QString &code) {
  static const QHash<QString, const CountryDefinition *> byCode = [] {
    QHash<QString, const CountryDefinition *> map;
    for (const CountryDefinition &d : countries()) map.insert(d.code, &d);
    return map;
  }();
  return byCode.value(code, nullptr);
}

std::optional<QString> NodeUtils::extractCountryCodeFromNode(const ServerNode &node) {
  static const char *const keys[] = {"country_code", "countryCode", "country", "region_code",
                                     "regionCode",   "region",      "location"};
  for (const char *key : keys) {
    auto text = node.extraText(key);
    if (!text) continue;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) continue;
    // A value that names no country does not end the search; the next key is tried, and after the
    // last one the node's name.
    if (auto code = extractCountryCode(trimmed)) return code;
  }
  return extractCountryCode(node.name());
}

std::optional<QString> NodeUtils::extractCountryCode(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QString upper = trimmed.toUpper();

  // Flags come first in the tie-break order: a table match beats the first flag only by
  // starting earlier, or at the same place with a text longer than the flag's four units.
  const FlagHit flag = firstFlag(trimmed);
  // With a flag present, the table search stops at the flag's position; without one, it covers the
  // whole text.
  const TableHit table = firstTableMatch(upper, flag.index < 0 ? upper.size() : flag.index);
  // "US 🇯🇵" gives US, as the code starts at 0 and the flag at 3. "🇯🇵 US" gives JP, because the
  // search never gets past position 0. The length test matters only when both start at the same
  // place.
  if (table.code && (flag.index < 0 || table.index < flag.index || table.length > 4)) return *table.code;
  if (flag.index < 0) return std::nullopt;
  QString code;
  // The distance from the first indicator is the distance from A: U+1F1EF gives 9, so J, and
  // U+1F1F5 gives 15, so P. The result is not checked against the table, so a flag can give a code
  // that countryName shows unchanged.
  code.append(QChar(u'A' + static_cast<char16_t>(flag.first - 0x1F1E6)));
  code.append(QChar(u'A' + static_cast<char16_t>(flag.second - 0x1F1E6)));
  return code;
}

QString NodeUtils::countryName(const QString &code, const QLocale &locale) {
  const bool english = usesEnglish(locale);
  // Compared before upper-casing, so only the exact spelling of kOther gets the translated bucket
  // name.
  if (code == kOther) return english ? QStringLiteral("Other") : QStringLiteral("其他");
  const QString upper = code.toUpper();
  const CountryDefinition *d = countryByCode(upper);
  if (!d) return upper;
  return english ? d->englishName : d->chineseName;
}

}  // namespace velloran

/*
 * Turns subscription text into server nodes and drops entries that only carry notices. parseNodes
 * chooses the Clash path by simple text tests and falls back to ServerNode::parseFromContent when
 * that path yields nothing. On the Clash path yaml-cpp loads the document, entryFrom and toJson
 * convert each proxy to Json under a YamlBudget, and ServerNode::fromClashConfig builds the node.
 * A bad entry is skipped alone, so its neighbours survive.
 */
#include "services/subscription_service.h"

#include <yaml-cpp/yaml.h>

#include <QStringList>
#include <cmath>

namespace velloran {
namespace {

// Entries nest a few levels at most; aliases can make a small text expand without bound
// (or into a cycle), so conversion stops at a depth and at a node budget.
constexpr int kMaxYamlDepth = 64;
constexpr qint64 kMaxNodesPerEntry = 50'000;

// Passed by reference through the whole conversion of one entry, so sibling branches draw on the
// same count.
struct YamlBudget {
  qint64 remaining;
};

// Not a YAML::Exception, so it passes through the catch in entryFrom and reaches parseClashYaml,
// which charges the entry's whole grant.
class YamlLimitExceeded : public std::exception {};

bool isDecimalInt(const std::string &s, size_t start) {
  if (start >= s.size()) return false;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// A plain scalar resolved by the YAML 1.2 core schema; quoted scalars stay text.
Json resolvePlainScalar(const std::string &s) {
  // Returning on empty text here also makes reading s[0] below valid.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Json(nullptr);
  if (s == "true" || s == "True" || s == "TRUE") return Json(true);
  if (s == "false" || s == "False" || s == "FALSE") return Json(false);
  const size_t signLen = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  try {
    // Leading zeros stay decimal, so 010 gives 10. A number too long for 64 bits makes stoll throw
    // and remains text.
    if (isDecimalInt(s, signLen)) {
      size_t used = 0;
      const long long v = std::stoll(s, &used, 10);
      if (used == s.size()) return Json(static_cast<std::int64_t>(v));
      return Json(s);
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
      const int base = s[1] == 'x' ? 16 : 8;
      size_t used = 0;
      const long long v = std::stoll(s.substr(2), &used, base);
      // stoll would itself accept a sign or a space after the prefix, as in 0x-1, so those
      // characters are refused here. 0x1F gives 31 and 0o17 gives 15.
      if (used == s.size() - 2 && s.find_first_of("+- ") == std::string::npos) return Json(static_cast<std::int64_t>(v));
      return Json(s);
    }
    // [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
    size_t i = signLen;
    // Counts digits on both sides of the dot, so .5 and 5. are numbers while a lone dot is not.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    bool dot = false;
    if (i < s.size() && s[i] == '.') {
      dot = true;
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    bool exponent = false;
    if (digits > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      // j looks ahead and i follows only when the exponent has digits. 1e3 becomes 1000.0, while
      // 1e leaves i at the e, fails the full-length test and remains text.
      size_t j = i + 1;
      if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
      size_t expDigits = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
      if (expDigits > 0) {
        exponent = true;
        i = j;
      }
    }
    if (digits > 0 && i == s.size() && (dot || exponent)) {
      const double d = std::stod(s);
      if (std::isfinite(d)) return Json(d);
    }
  } catch (const std::exception &) {
    // Out of range: keep the text.
  }
  return Json(s);
}

Json toJson(const YAML::Node &node, int depth, YamlBudget &budget) {
  // Each visit costs one unit, also when an alias leads back to a node already converted. With one
  // unit left this node passes, and the next one throws.
  if (depth > kMaxYamlDepth || --budget.remaining < 0) throw YamlLimitExceeded();
  switch (node.Type()) {
    case YAML::NodeType::Scalar: {
      const std::string &tag = node.Tag();
      // yaml-cpp tags quoted scalars with an exclamation mark, so a quoted 123 stays text while a
      // bare 123 becomes a number.
      if (tag == "!" || tag == "tag:yaml.org,2002:str") return Json(node.Scalar());
      return resolvePlainScalar(node.Scalar());
    }
    case YAML::NodeType::Sequence: {
      Json list = Json::array();
      for (const auto &item : node) list.push_back(toJson(item, depth + 1, budget));
      return list;
    }
    case YAML::NodeType::Map: {
      Json map = Json::object();
      for (const auto &kv : node) {
        // This exception makes entryFrom drop the whole entry, not just the one key.
        if (!kv.first.IsScalar()) throw YAML::Exception(YAML::Mark::null_mark(), "non-text key");
        map[kv.first.Scalar()] = toJson(kv.second, depth + 1, budget);
      }
      return map;
    }
    default:
      return Json(nullptr);
  }
}

bool isTextKey(const YAML::Node &key) {
  if (!key.IsScalar()) return false;
  const std::string &tag = key.Tag();
  // A bare key such as 123 or true resolves to something other than text and is refused; the same
  // key in quotes passes.
  return tag == "!" || tag == "tag:yaml.org,2002:str" || resolvePlainScalar(key.Scalar()).is_string();
}

std::optional<Json> entryFrom(const YAML::Node &element, YamlBudget &budget) {
  if (element.IsScalar()) {
    return node_values::parseJsonObjectBounded(element.Scalar());
  }
  if (!element.IsMap()) return std::nullopt;
  Json entry = Json::object();
  for (const auto &kv : element) {
    if (!isTextKey(kv.first)) return std::nullopt;
    try {
      // Values start at depth 1 because the entry's own map is level 0, and that map costs no
      // unit.
      entry[kv.first.Scalar()] = toJson(kv.second, 1, budget);
    } catch (const YAML::Exception &) {
      return std::nullopt;
    }
  }
  return entry;
}

// Phrases are compared with a lower-cased name, so Latin letters in this list must be lower case.
const QStringList &infoPhrases() {
  static const QStringList phrases{
      QStringLiteral("套餐已到期"), QStringLiteral("流量已用完"), QStringLiteral("续费后无需重新导入"),
      QStringLiteral("打开 app 续费"), QStringLiteral("剩余流量"), QStringLiteral("套餐到期"),
      QStringLiteral("期至"), QStringLiteral("重置"), QStringLiteral("官网"),
      QStringLiteral("traffic"), QStringLiteral("expire"), QStringLiteral("reset"),
      QStringLiteral("website"), QStringLiteral("距离下次"), QStringLiteral("防止失联"),
      QStringLiteral("若您看不到"), QStringLiteral("永不失联"), QStringLiteral("过滤掉")};
  return phrases;
}

QList<ServerNode> withoutInfoNodes(const QList<ServerNode> &nodes) {
  QList<ServerNode> out;
  out.reserve(nodes.size());
  for (const ServerNode &node : nodes) {
    if (!SubscriptionService::isInfoNode(node)) out.append(node);
  }
  return out;
}

}  // namespace

QList<ServerNode> SubscriptionService::parseNodes(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  if (trimmed.startsWith(u'#') || text.contains(QStringLiteral("proxies:")) || text.contains(QStringLiteral("port:"))) {
    // The unfiltered list decides the fallback: a document holding only notices gives an empty
    // result without a second parse.
    const QList<ServerNode> clash = parseClashYaml(text);
    if (!clash.isEmpty()) return withoutInfoNodes(clash);
  }
  return withoutInfoNodes(ServerNode::parseFromContent(text));
}

QList<ServerNode> SubscriptionService::parseClashYaml(const QString &text) {
  QList<ServerNode> nodes;
  try {
    const QByteArray utf8 = text.toUtf8();
    const std::vector<YAML::Node> documents = YAML::LoadAll(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (documents.size() != 1) return {};
    const YAML::Node &document = documents.front();
    if (!document.IsMap()) return {};
    const YAML::Node proxies = document["proxies"];
    if (!proxies || !proxies.IsSequence()) return {};
    // Each entry gets a share of one budget for the whole text.
    qint64 total = 8 * static_cast<qint64>(utf8.size()) + 100'000;
    for (const auto &element : proxies) {
      if (total <= 0) break;
      // For 1,000 bytes of text the total is 108,000, so the first entry may use 50,000. If it
      // uses 200, then 107,800 remain for the others.
      YamlBudget budget{std::min(total, kMaxNodesPerEntry)};
      const qint64 granted = budget.remaining;
      std::optional<Json> entry;
      try {
        entry = entryFrom(element, budget);
      } catch (const YamlLimitExceeded &) {
        // The full grant is charged whichever limit was hit. Two such entries out of 108,000 leave
        // 8,000 for the third.
        total -= granted;
        continue;  // nests too deep or expands too far
      }
      total -= granted - budget.remaining;
      if (!entry) continue;
      try {
        nodes.append(ServerNode::fromClashConfig(*entry));
      } catch (const NodeFormatError &) {
        // Unsupported type or a field of the wrong kind: the entry is skipped.
      }
    }
  } catch (const std::exception &) {
    // A syntax error is thrown before any node is added and gives an empty list; a later exception
    // keeps the nodes already read.
    return nodes;
  }
  return nodes;
}

bool SubscriptionService::isInfoNode(const ServerNode &node) {
  QStringView name(node.name());
  qsizetype start = 0;
  while (start < name.size() && name[start].isSpace()) ++start;
  // Leading spaces are skipped first, so an indented marker still counts.
  if (name.mid(start).startsWith(QStringLiteral("ℹ"))) return true;
  if (node.server().trimmed() == u"127.0.0.1" && node.port() == 1) return true;
  const QString lower = node.name().toLower();
  for (const QString &phrase : infoPhrases()) {
    if (lower.contains(phrase)) return true;
  }
  return false;
}

}  // namespace velloran

#include "services/connection/subscription_service.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <istream>
#include <streambuf>
#include <unordered_map>

#include <QHash>
#include <QStringList>
#include <cmath>
#include <cstring>

namespace velloran {
namespace {

// Entries nest a few levels at most; aliases can make a small text expand without bound.
// Deeper values, values past the node budget and aliases of unknown or unfinished anchors
// are replaced by a marker, and an entry holding a marker is skipped.
constexpr size_t kMaxYamlDepth = 64;

bool isDecimalInt(const std::string &s, size_t start) {
  if (start >= s.size()) return false;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// A plain scalar resolved by the YAML 1.2 core schema: null, a truth value or a number, or
// nothing when it stays text. Quoted scalars stay text.
std::optional<Json> resolveNonText(const std::string &s) {
  // Most values are names and hosts: nothing below starts with another character.
  if (!s.empty() && !std::strchr("0123456789+-.~nNtTfF", s[0])) return std::nullopt;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Json(nullptr);
  if (s == "true" || s == "True" || s == "TRUE") return Json(true);
  if (s == "false" || s == "False" || s == "FALSE") return Json(false);
  const size_t signLen = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  try {
    if (isDecimalInt(s, signLen)) {
      size_t used = 0;
      const long long v = std::stoll(s, &used, 10);
      if (used == s.size()) return Json(static_cast<std::int64_t>(v));
      return std::nullopt;
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
      const int base = s[1] == 'x' ? 16 : 8;
      size_t used = 0;
      const long long v = std::stoll(s.substr(2), &used, base);
      if (used == s.size() - 2 && s.find_first_of("+- ") == std::string::npos) return Json(static_cast<std::int64_t>(v));
      return std::nullopt;
    }
    // [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
    size_t i = signLen;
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
  return std::nullopt;
}

Json resolvePlainScalar(const std::string &s) {
  if (auto value = resolveNonText(s)) return std::move(*value);
  return Json(s);
}

Json marker() { return Json::binary({}); }

bool holdsMarker(const Json &value) {
  if (value.is_binary()) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto &item : value) {
      if (holdsMarker(item)) return true;
    }
  }
  return false;
}

// Builds JSON straight from the parser's events (much faster than yaml-cpp's node graph).
// Plain scalars are resolved by the core schema, quoted ones stay text.
class JsonBuilder final : public YAML::EventHandler {
 public:
  explicit JsonBuilder(qint64 budget) : remaining_(budget) {}

  std::optional<Json> root;

  void OnDocumentStart(const YAML::Mark &) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark &, YAML::anchor_t anchor) override { complete(Json(nullptr), false, "null", 1, anchor); }
  void OnAlias(const YAML::Mark &, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end() || it->second.second > remaining_) {
      complete(marker(), false, "", 1, YAML::NullAnchor);
      return;
    }
    remaining_ -= it->second.second;
    const Json &value = it->second.first;
    complete(value, value.is_string(), value.is_string() ? value.get<std::string>() : "", it->second.second,
             YAML::NullAnchor, false);
  }
  void OnScalar(const YAML::Mark &, const std::string &tag, YAML::anchor_t anchor, const std::string &value) override {
    const bool quoted = tag == "!" || tag == "tag:yaml.org,2002:str";
    if (anchor == YAML::NullAnchor && !stack_.empty() && stack_.back().isMap && !stack_.back().haveKey) {
      // A key is kept as its raw text; only whether it is text matters, no value is built.
      complete(Json(), quoted || !resolveNonText(value), value, 1, anchor);
      return;
    }
    Json v = quoted ? Json(value) : resolvePlainScalar(value);
    const bool text = v.is_string();
    complete(std::move(v), text, value, 1, anchor);
  }
  void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Json::array(), false, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(Json::object(), true, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    Json value;
    bool isMap;
    YAML::anchor_t anchor;
    qint64 size = 1;
    bool poisoned = false;  // too deep: children are dropped
    bool haveKey = false;
    bool nonTextKey = false;
    std::string key;
  };

  void open(Json value, bool isMap, YAML::anchor_t anchor) {
    Frame f{std::move(value), isMap, anchor};
    if (stack_.size() >= kMaxYamlDepth || (!stack_.empty() && stack_.back().poisoned)) f.poisoned = true;
    // The entries of a list are maps of about the same size: room for as many keys as the
    // last map at this depth had saves regrowing each one key by key.
    if (isMap && !f.poisoned && stack_.size() < mapSizeHint_.size()) {
      f.value.get_ref<Json::object_t &>().reserve(mapSizeHint_[stack_.size()]);
    }
    stack_.push_back(std::move(f));
  }

  void close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.isMap && !f.poisoned) {
      if (mapSizeHint_.size() <= stack_.size()) mapSizeHint_.resize(stack_.size() + 1, 0);
      mapSizeHint_[stack_.size()] = std::min<size_t>(f.value.size(), kMaxSizeHint);
    }
    // Non-text keys make an entry unreadable; the document's own map does not matter.
    const bool bad = f.poisoned || (f.nonTextKey && !stack_.empty());
    complete(bad ? marker() : std::move(f.value), false, "", f.size, f.anchor, !bad);
  }

  void complete(Json value, bool isText, const std::string &raw, qint64 size, YAML::anchor_t anchor,
                bool charge = true) {
    if (charge && size == 1 && --remaining_ < 0) value = marker();
    if (anchor != YAML::NullAnchor) anchors_[anchor] = {value, size};
    if (stack_.empty()) {
      root = std::move(value);
      return;
    }
    Frame &parent = stack_.back();
    if (parent.poisoned) return;
    parent.size += size;
    if (!parent.isMap) {
      parent.value.push_back(std::move(value));
      return;
    }
    if (!parent.haveKey) {
      parent.haveKey = true;
      parent.key = raw;
      if (!isText) parent.nonTextKey = true;
      return;
    }
    parent.haveKey = false;
    parent.value[parent.key] = std::move(value);
  }

  qint64 remaining_;
  static constexpr size_t kMaxSizeHint = 32;
  std::vector<Frame> stack_;
  std::vector<size_t> mapSizeHint_;  // by depth
  std::unordered_map<YAML::anchor_t, std::pair<Json, qint64>> anchors_;
};

// Counts documents without keeping them.
class NullHandler final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark &) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark &, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override {}
  void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// The one document of a text; nullopt for none, several, or a syntax error.
std::optional<Json> loadSingleDocument(const std::string &text) {
  // The parser reads the text in place.
  struct TextBuffer final : std::streambuf {
    explicit TextBuffer(const std::string &text) {
      char *begin = const_cast<char *>(text.data());
      setg(begin, begin, begin + text.size());
    }
  } buffer(text);
  std::istream in(&buffer);
  YAML::Parser parser(in);
  JsonBuilder builder(8 * static_cast<qint64>(text.size()) + 100'000);
  // Never more than two calls: some malformed texts make the parser report empty documents
  // without end.
  if (!parser.HandleNextDocument(builder)) return std::nullopt;
  NullHandler rest;
  if (parser.HandleNextDocument(rest)) return std::nullopt;
  return std::move(builder.root);
}

// The phrases of provider notices shown as nodes, grouped by their first character so a
// name is read once whatever the number of phrases.
class InfoPhrases {
 public:
  InfoPhrases() {
    const QStringList phrases{
        QStringLiteral("套餐已到期"), QStringLiteral("流量已用完"), QStringLiteral("续费后无需重新导入"),
        QStringLiteral("打开 app 续费"), QStringLiteral("剩余流量"), QStringLiteral("套餐到期"),
        QStringLiteral("期至"), QStringLiteral("重置"), QStringLiteral("官网"),
        QStringLiteral("traffic"), QStringLiteral("expire"), QStringLiteral("reset"),
        QStringLiteral("website"), QStringLiteral("距离下次"), QStringLiteral("防止失联"),
        QStringLiteral("若您看不到"), QStringLiteral("永不失联"), QStringLiteral("过滤掉")};
    for (const QString &phrase : phrases) {
      const char16_t first = phrase.front().unicode();
      byFirst_[first].append(phrase);
      starts_[first / 64] |= quint64(1) << (first % 64);
    }
  }

  bool foundIn(QStringView text) const {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      if (!(starts_[c / 64] & (quint64(1) << (c % 64)))) continue;
      const auto it = byFirst_.constFind(c);
      if (it == byFirst_.constEnd()) continue;
      for (const QString &phrase : *it) {
        if (text.mid(i).startsWith(phrase)) return true;
      }
    }
    return false;
  }

 private:
  QHash<char16_t, QStringList> byFirst_;
  quint64 starts_[65536 / 64] = {};  // the first characters, for a quick pass over a name
};

const InfoPhrases &infoPhrases() {
  static const InfoPhrases phrases;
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

// Whether the text holds "proxies:" or "port:", read in one pass (a base64 text has no ":").
bool mentionsClashKey(QStringView text) {
  for (qsizetype colon = text.indexOf(u':'); colon >= 0; colon = text.indexOf(u':', colon + 1)) {
    const QStringView before = text.left(colon);
    if (before.endsWith(u"proxies") || before.endsWith(u"port")) return true;
  }
  return false;
}

}  // namespace

QList<ServerNode> SubscriptionService::parseNodes(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  if (trimmed.startsWith(u'#') || mentionsClashKey(text)) {
    const QList<ServerNode> clash = parseClashYaml(text);
    if (!clash.isEmpty()) return withoutInfoNodes(clash);
  }
  return withoutInfoNodes(ServerNode::parseFromContent(text));
}

QList<ServerNode> SubscriptionService::parseClashYaml(const QString &text) {
  std::optional<Json> document;
  try {
    document = loadSingleDocument(text.toStdString());
  } catch (const std::exception &) {
    return {};
  }
  if (!document || !document->is_object()) return {};
  const auto found = document->find("proxies");
  if (found == document->end() || !found->is_array()) return {};
  // The document is ours: each entry moves into its node.
  Json &proxies = *found;
  QList<ServerNode> nodes;
  nodes.reserve(static_cast<qsizetype>(proxies.size()));
  for (Json &element : proxies) {
    std::optional<Json> parsed;
    Json *entry = nullptr;
    if (element.is_string()) {
      parsed = node_values::parseJsonObjectBounded(element.get_ref<const std::string &>());
      if (parsed) entry = &*parsed;
    } else if (element.is_object() && !holdsMarker(element)) {
      entry = &element;
    }
    if (!entry) continue;
    try {
      nodes.append(ServerNode::fromClashConfig(std::move(*entry)));
    } catch (const NodeFormatError &) {
      // Unsupported type or a field of the wrong kind: the entry is skipped.
    }
  }
  return nodes;
}

bool SubscriptionService::isInfoNode(const ServerNode &node) {
  QStringView name(node.name());
  qsizetype start = 0;
  while (start < name.size() && name[start].isSpace()) ++start;
  if (name.mid(start).startsWith(QStringLiteral("ℹ"))) return true;
  if (node.server().trimmed() == u"127.0.0.1" && node.port() == 1) return true;
  return infoPhrases().foundIn(node.name().toLower());
}

}  // namespace velloran

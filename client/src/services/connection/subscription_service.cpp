#include "services/connection/subscription_service.h"

#include <QHash>
#include <QStringList>
#include <QVarLengthArray>

#include "utils/yaml.h"

namespace velloran {
namespace {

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

QList<ServerNode> withoutInfoNodes(QList<ServerNode> nodes) {
  nodes.removeIf(&SubscriptionService::isInfoNode);
  return nodes;
}

bool isUsable(const ServerNode &node) { return !SubscriptionService::isInfoNode(node); }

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
    QList<ServerNode> clash = parseClashYaml(text);
    if (!clash.isEmpty()) return withoutInfoNodes(std::move(clash));
  }
  return ServerNode::parseFromContent(text, isUsable);
}

QList<ServerNode> SubscriptionService::parseClashYaml(const QString &text) {
  std::optional<Json> document = yaml::readSingleDocument(text.toStdString());
  if (!document) return {};
  return clashNodes(std::move(*document));
}

QList<ServerNode> SubscriptionService::clashNodes(Json document) {
  if (!document.is_object()) return {};
  const auto found = document.find("proxies");
  if (found == document.end() || !found->is_array()) return {};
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
    } else if (element.is_object() && !yaml::holdsMarker(element)) {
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
  // Most names are ASCII: those are lower-cased on the stack, without a new string.
  QVarLengthArray<char16_t, 64> lower(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (c >= 0x80) return infoPhrases().foundIn(node.name().toLower());
    lower[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  }
  return infoPhrases().foundIn(QStringView(lower.constData(), lower.size()));
}

}  // namespace velloran

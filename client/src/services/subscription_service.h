#pragma once

#include <QList>
#include <QString>

#include "models/server_node.h"

namespace velloran {

// The engine's way to the user's node list. For now it holds the parsing of subscription
// text; fetching and the cache file join it here.
class SubscriptionService {
 public:
  // Clash YAML when the text looks like it and yields nodes, else share links and base64;
  // account-information entries are dropped. Never fails.
  static QList<ServerNode> parseNodes(const QString &text);

  // The nodes of a Clash document with a "proxies" list; exactly one YAML document is
  // accepted. Never fails: unreadable entries are skipped.
  static QList<ServerNode> parseClashYaml(const QString &text);

  // True for entries that only carry account information (traffic left, expiry, hints).
  static bool isInfoNode(const ServerNode &node);
};

}  // namespace velloran

#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "models/server_node.h"
#include "services/backend/app_api.h"
#include "utils/json.h"

namespace velloran {

class UserDataService;

// What a subscription summary allows.
enum class ConnectGate {
  plan,        // an active plan: connect
  checkNodes,  // no active plan but traffic left: connect only while the subscription yields a node
  denied,
};

// The outcome of an access check. unknown means the check itself failed (transport, time
// limit, a 5xx, any other unexpected failure): nothing node-related may be cleared for it.
enum class SubscriptionAccess { granted, denied, unknown };

// "Failed to fetch nodes: " and the cause, from fetchNodes.
class NodeFetchError : public std::runtime_error {
 public:
  NodeFetchError(const QString &message, std::exception_ptr cause)
      : std::runtime_error(message.toStdString()), cause_(std::move(cause)) {}
  std::exception_ptr cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// "Subscription returned no usable nodes", from fetchFreshNodes.
class SubscriptionStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct SubscriptionServiceOptions {
  std::optional<AppApi> api;           // default: an AppApi with the client's defaults
  UserDataService *userData = nullptr;  // default: the process-wide user-data cache
};

// The engine's way to the user's node list: the access decision, the download and parse of
// the subscription text, and the cache file that keeps the last good text so the list is there
// at once and while the back end cannot be reached. Instances are cheap; the cache file, its
// time stamp and the free-line check state are shared by all of them.
class SubscriptionService {
 public:
  using Options = SubscriptionServiceOptions;

  static constexpr qint64 kFreeLineReuseMs = 60'000;
  static inline const QString kCacheFileName = QStringLiteral("subscription.txt");
  static inline const QString kLastUpdateKey = QStringLiteral("nodes_last_update");

  explicit SubscriptionService(Options options = {});

  // Denied access clears the node cache and gives an empty list. Unforced, a cache that
  // yields nodes is used without a request. A forced fetch that cannot download falls back to
  // the cached text. Failures: NodeFetchError.
  QCoro::Task<QList<ServerNode>> fetchNodes(bool forceRefresh = false);
  // Always downloads; failures of the download reach the caller unchanged, a text without
  // nodes fails with SubscriptionStateError and leaves the cache as it was.
  QCoro::Task<QList<ServerNode>> fetchFreshNodes();
  // fetchFreshNodes when the cache is missing or 30 minutes old; nothing when fresh or failed.
  QCoro::Task<std::optional<QList<ServerNode>>> refreshIfStale();
  // Any failure gives false.
  QCoro::Task<bool> hasActiveSubscription(bool forceRefresh = false);
  // The same decision, telling a failed check apart from a denial.
  QCoro::Task<SubscriptionAccess> checkAccess(bool forceRefresh = false);

  static ConnectGate connectGate(const Json &summary);
  static bool isActiveSubscription(const Json &summary);
  static qint64 _toInt(const Json &value);
  static QString _freeLineKey(const Json &summary);

  // Epoch milliseconds of the last cache write; nothing when absent or unreadable.
  std::optional<qint64> lastUpdatedAt() const;
  // Empties the free-line state and clears the node cache; never fails.
  static QCoro::Task<void> clearCachedNodes();
  QCoro::Task<QString> getSubscriptionContent();

  // Where the cache file lives (the documents directory unless set; tests point it elsewhere).
  static QString cacheFilePath();
  static void setCacheFilePath(const QString &path);  // empty restores the default
  // Makes every session change clear the node cache. Idempotent; the constructor does it too.
  static void bindSessionHooks();

  // Clash YAML when the text looks like it and yields nodes, else share links and base64;
  // account-information entries are dropped. Never fails.
  static QList<ServerNode> parseNodes(const QString &text);

  // The nodes of a Clash document with a "proxies" list; exactly one YAML document is
  // accepted. Never fails: unreadable entries are skipped.
  static QList<ServerNode> parseClashYaml(const QString &text);
  // The same for a document already read (utils/yaml.h).
  static QList<ServerNode> clashNodes(Json document);

  // True for entries that only carry account information (traffic left, expiry, hints).
  static bool isInfoNode(const ServerNode &node);

 private:
  static std::optional<QList<ServerNode>> _getCachedNodes();
  static void _saveSubscriptionCache(const QString &text);

  AppApi api_;
  UserDataService *userData_;
};

// Deletes the cache file, then removes the node preferences (cache time, last node, pinned
// line, latency cache). File and preference failures propagate.
QCoro::Task<void> clearNodeCacheImpl();

}  // namespace velloran

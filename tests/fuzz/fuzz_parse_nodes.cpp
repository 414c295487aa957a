// Whole subscriptions, Clash YAML included, with country detection over every node.
#include <cstddef>
#include <cstdint>

#include "models/node_utils.h"
#include "services/connection/subscription_service.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Invalid UTF-8 turns into U+FFFD here, so the parser sees decoded text, not the raw bytes.
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  for (const ServerNode &node : SubscriptionService::parseNodes(text)) {
    (void)NodeUtils::extractCountryCodeFromNode(node);
    // These two errors are accepted answers for a node; any other exception escapes and ends the
    // run as a failure.
    try {
      (void)dumpJson(node.toSingboxOutbound());
    } catch (const NodeStateError &) {
    } catch (const NodeUnsupportedError &) {
    }
  }
  return 0;
}

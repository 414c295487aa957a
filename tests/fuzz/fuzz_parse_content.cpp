// Share links and base64 layers: any bytes must parse without a fault, and every node must
// turn into an outbound or one of the two outbound errors. What extraText answers before the
// extra is made must be what the made extra holds.
#include <cstddef>
#include <cstdint>

#include "models/server_node.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  for (const ServerNode &node : ServerNode::parseFromContent(text)) {
    (void)node.nodeKey();
    (void)node.endpointKey();
    const Json &extra = node.extra();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
      if (node.extraText(it.key()) != node_values::textForm(extra, it.key())) __builtin_trap();
    }
    try {
      (void)dumpJson(node.toSingboxOutbound());
    } catch (const NodeStateError &) {
    } catch (const NodeUnsupportedError &) {
    }
  }
  return 0;
}

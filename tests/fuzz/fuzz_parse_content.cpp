// Share links and base64 layers: any bytes must parse without a fault, and every node must
// turn into an outbound or one of the two outbound errors.
#include <cstddef>
#include <cstdint>

#include "models/server_node.h"

using namespace velloran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  for (const ServerNode &node : ServerNode::parseFromContent(text)) {
    (void)node.nodeKey();
    (void)node.endpointKey();
    try {
      (void)dumpJson(node.toSingboxOutbound());
    } catch (const NodeStateError &) {
    } catch (const NodeUnsupportedError &) {
    }
  }
  return 0;
}

// parseJson builds its documents its own way (flat objects in one pass, containers at their
// final size): for any bytes it must give exactly Json::parse's document, the kind of every
// number and the order of every key included, and fail where Json::parse fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json_same.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::sameJson;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto ours = parseJson(text);
  const Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
  const bool agree = theirs.is_discarded() ? !ours : (ours && sameJson(*ours, theirs));
  if (!agree) {
    std::fprintf(stderr, "ours:   %s\ntheirs: %s\n", ours ? dumpJson(*ours).c_str() : "<error>",
                 theirs.is_discarded() ? "<error>" : dumpJson(theirs).c_str());
    std::abort();
  }
  return 0;
}

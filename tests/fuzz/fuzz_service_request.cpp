// Fuzzes the service's request decoder and the request fields it reads before any check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloran::service;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DecodedRequest decoded = decodeRequest(bytes);
  if (!decoded.object) {
    // Every failure reply must encode: the message quotes parser output.
    const std::string reply = encodeReply(failure(decoded.failureMessage));
    // A reply equal to kEncodeFailureReply plus its newline would mean the message itself did not
    // encode.
    if (reply == std::string(kEncodeFailureReply) + "\n") __builtin_trap();
    return 0;
  }
  const Json& request = *decoded.object;
  const std::string* command = textMember(request, "command");
  // The command goes into the reply unchanged, so fuzzed strings reach encodeReply below as well.
  Json reply = command ? failure("unsupported command: " + *command) : failure("missing command");
  for (const char* key : {"singboxPath", "configPath", "workingDirectory", "logPath", "path"}) {
    if (const std::string* text = textMember(request, key)) reply[key] = standardizePath(*text, "/");
  }
  for (const char* key : {"captureMode", "routingMode", "nodeName"}) {
    const auto it = request.find(key);
    // A missing key arrives as a null pointer, a present one with whatever JSON type the request
    // gave it; logValue has to take both.
    reply[key] = logValue(it == request.end() ? nullptr : &*it);
  }
  reply["maxLines"] = maxLinesOf(request);
  const std::string encoded = encodeReply(reply);
  // Only the framing is checked: the content depends on the input, but the reply must end in a
  // newline.
  if (encoded.empty() || encoded.back() != '\n') __builtin_trap();
  return 0;
}

// Wire protocol of velloran-service: one JSON object per connection, one compact reply plus
// "\n", then the connection is closed. This file has no Qt and no service state, so the
// request decoder can be fuzzed on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran::service {

using Json = nlohmann::json;

inline constexpr std::size_t kReadChunkBytes = 4096;
inline constexpr std::size_t kMaxRequestBytes = 65536;
inline constexpr char kEncodeFailureReply[] =
    R"({"ok":false,"message":"failed to encode service response"})";
inline constexpr std::int64_t kDefaultTailLines = 40;
inline constexpr std::size_t kLogValueMaxCharacters = 120;

// The decoded request object, or the failure message its bytes earn.
struct DecodedRequest {
  std::optional<Json> object;
  std::string failureMessage;
};

// Parses the whole buffer (including the "\n" and anything after it) as one JSON value.
DecodedRequest decodeRequest(std::string_view bytes);

Json success(const Json& values = Json::object());
Json failure(std::string_view message, const Json& values = Json::object());

// Compact JSON plus "\n"; the fixed failure text when the reply cannot be encoded.
std::string encodeReply(const Json& reply);

// Reads one request: chunks of at most 4096 bytes until a chunk holds "\n", the stream ends, a
// read fails, or more than 65536 bytes have arrived. `timeout` bounds the whole read so a
// silent or trickling client cannot hold the service.
std::string readRequest(int fd, std::chrono::milliseconds timeout);

// One write of the encoded reply; the outcome is not reported.
void writeReply(int fd, const Json& reply);

// The member's text, or nullptr when it is absent or not text.
const std::string* textMember(const Json& object, const char* key);

// A request value for the logs: "-" unless it is text; line ends become spaces, surrounding
// white space is trimmed, at most 120 characters are kept.
std::string logValue(const Json* value);

// "maxLines" when it is an integer, else 40. Negative counts are kept; callers treat them as 0.
std::int64_t maxLinesOf(const Json& request);

// Absolute (relative paths are taken from `cwd`), "." and ".." and repeated or trailing
// separators removed lexically; symbolic links are not resolved.
std::string standardizePath(std::string_view path, std::string_view cwd);
std::string standardizePath(std::string_view path);

// The stop request of the installer and the uninstaller: 23 bytes, written with one write.
inline constexpr char kStopCoreRequest[] = "{\"command\":\"stopCore\"}\n";
static_assert(sizeof kStopCoreRequest - 1 == 23);
inline constexpr std::size_t kStopReplyReadBytes = 256;

// Sends one stopCore to a service that may be listening at the path and waits (at most
// `timeout` for connecting and at most `timeout` for the answer) until it has answered or
// closed; the reply is thrown away and no failure is reported.
void sendStopCoreIfAvailable(const std::string& socketPath,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Invalid UTF-8 sequences become U+FFFD.
std::string toValidUtf8(std::string_view bytes);

}  // namespace velloran::service

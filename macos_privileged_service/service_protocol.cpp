/*
 * Turns socket bytes into a JSON request and a JSON reply into bytes, and holds the client side
 * that asks a running service to stop its core. In the service, data passes from readRequest to
 * decodeRequest, then a reply built by success or failure goes out through writeReply and
 * encodeReply. The text helpers make parser messages and request values fit for replies and logs,
 * and standardizePath cleans paths without touching the file system. Nothing is remembered between
 * calls, and readRequest and writeReply leave their descriptor open for the caller to close.
 */
#include "service_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <cerrno>
#include <climits>
#include <vector>

namespace velloran::service {

namespace {
constexpr std::size_t kMaxParserDescriptionBytes = 300;
}

// Either object is set or failureMessage is. The parser throws on an empty buffer and on anything
// but white space after the first value, so two objects in one buffer fail as a whole.
DecodedRequest decodeRequest(std::string_view bytes) {
  DecodedRequest result;
  Json value;
  try {
    value = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    // The parser quotes the offending token, which need not be UTF-8 and can be as long as the
    // request: keep the message short and valid.
    std::string description = toValidUtf8(e.what());
    if (description.size() > kMaxParserDescriptionBytes) {
      // Steps back over continuation bytes so that no character is split. If a three-byte
      // character fills bytes 299 to 301, the cut moves from 300 to 299 and the character is
      // dropped whole.
      std::size_t cut = kMaxParserDescriptionBytes;
      while (cut > 0 && (static_cast<unsigned char>(description[cut]) & 0xC0) == 0x80) --cut;
      description.resize(cut);
      description += "...";
    }
    result.failureMessage = "failed to decode request: " + description;
    return result;
  }
  if (!value.is_object()) {
    result.failureMessage = "request must be a JSON object";
    return result;
  }
  result.object = std::move(value);
  return result;
}

Json success(const Json& values) {
  Json reply = Json::object();
  reply["ok"] = true;
  // Copied last, so an "ok" among the values replaces the one set above; in failure() the same
  // holds for "message".
  for (auto it = values.begin(); it != values.end(); ++it) reply[it.key()] = it.value();
  return reply;
}

Json failure(std::string_view message, const Json& values) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["message"] = std::string(message);
  for (auto it = values.begin(); it != values.end(); ++it) reply[it.key()] = it.value();
  return reply;
}

std::string encodeReply(const Json& reply) {
  try {
    // The strict handler throws on invalid UTF-8, which leads to the fixed reply below. Line ends
    // inside strings are escaped, so the added "\n" is the only one in the reply.
    return reply.dump(-1, ' ', false, Json::error_handler_t::strict) + "\n";
  } catch (const Json::exception&) {
    return std::string(kEncodeFailureReply) + "\n";
  }
}

std::string readRequest(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // One fixed deadline for all chunks, on a clock that changes of the system time do not move. If
  // the first chunk arrives after 3000 of 5000 ms, the next poll may wait only 2000 ms.
  const auto deadline = Clock::now() + timeout;
  std::string buffer;
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    // End of stream or a failed read. As with the other exits, what has arrived is returned and
    // decodeRequest judges it, so a request without "\n" still works if the client closes its
    // sending side.
    if (n <= 0) break;
    const std::string_view piece(chunk.data(), static_cast<std::size_t>(n));
    buffer.append(piece);
    if (piece.find('\n') != std::string_view::npos) break;
    // Tested after the append, so the buffer can reach 65536 + 4096 = 69632 bytes before reading
    // stops.
    if (buffer.size() > kMaxRequestBytes) break;
  }
  return buffer;
}

// serve() ignores SIGPIPE, so there a write to a client that has already left returns an error
// instead of ending the process.
void writeReply(int fd, const Json& reply) {
  const std::string bytes = encodeReply(reply);
  [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
}

namespace {

// Connects `fd` to the socket at `path`. On macOS an address is at most 104 bytes with its
// NUL. On Linux a path longer than sun_path (test builds keep the system paths deep in the
// build tree) is reached through its folder as /proc/self/fd/<folder>/<name>.
bool connectTo(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
#ifdef __APPLE__
  if (path.size() + 1 > 104) return false;
  address.sun_len = 0;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The 2 counts the sun_len and sun_family bytes ahead of the path; the closing NUL is copied but
  // not counted.
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(2 + path.size())) == 0;
#else
  std::string target = path;
  int folder = -1;
  if (path.size() + 1 > sizeof address.sun_path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    // For a socket directly under the root the part before the slash is empty, hence the special
    // case. O_PATH yields a descriptor that only names the folder.
    folder = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    target = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
  }
  bool connected = false;
  // A very long file name can make even the /proc form too long; the result is then false, and the
  // folder is still closed below.
  if (target.size() + 1 <= sizeof address.sun_path) {
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + target.size())) == 0;
  }
  // Must stay open until connect has returned, because the /proc path leads through this
  // descriptor.
  if (folder >= 0) ::close(folder);
  return connected;
#endif
}

}  // namespace

void sendStopCoreIfAvailable(const std::string& socketPath, std::chrono::milliseconds timeout) {
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) != 0) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Bounds a connect that waits on a full listen queue, and the write.
  const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connectTo(fd, socketPath)) {
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0;
#endif
    // The size leaves out the closing NUL. MSG_NOSIGNAL, where it exists, turns a connection
    // closed by the other side into an error instead of a SIGPIPE that would end the caller.
    if (::send(fd, kStopCoreRequest, sizeof kStopCoreRequest - 1, flags) > 0) {
      pollfd pfd{fd, POLLIN, 0};
      // The service answers an accepted stopCore only after the supervisor's stopCore has
      // returned, so this wait is what holds the caller until then. A closed connection also ends
      // it.
      if (::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0) {
        char discarded[kStopReplyReadBytes];
        [[maybe_unused]] const ssize_t n = ::read(fd, discarded, sizeof discarded);
      }
    }
  }
  ::close(fd);
}

// The pointer leads into the object itself, so it is valid only while the object lives and the
// member is unchanged.
const std::string* textMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

namespace {

bool isTrimmedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not valid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, std::size_t* validPrefix) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  *validPrefix = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // Lead bytes C0 and C1 could only begin overlong forms, and those above F4 would exceed
  // U+10FFFF, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte has narrower limits: E0 and F0 raise the lower one to exclude overlong
    // forms, ED lowers the upper one to exclude surrogates, and F4 lowers it to stop at U+10FFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    *validPrefix = k + 1;
  }
  return length;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t prefix = 1;
    const std::size_t length = utf8SequenceLength(bytes, i, &prefix);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skips the bytes that were valid so far, so a broken sequence gives one mark. E2 82 41
      // fails at its third byte with a prefix of 2 and becomes U+FFFD followed by "A". The prefix
      // is at least 1, so the loop always advances.
      i += prefix;
    }
  }
  return out;
}

std::string logValue(const Json* value) {
  if (value == nullptr || !value->is_string()) return "-";
  std::string text = value->get<std::string>();
  // Keeps a value from starting a new line in the log.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isTrimmedSpace(text[begin])) ++begin;
  while (end > begin && isTrimmedSpace(text[end - 1])) --end;
  if (begin == end) return "-";
  const std::string_view trimmed(text.data() + begin, end - begin);
  // Cut at a character boundary so the value stays valid UTF-8.
  std::size_t characters = 0;
  std::size_t cut = 0;
  // Each round takes one lead byte and its continuation bytes, so the limit counts characters: 120
  // two-byte characters are kept as 240 bytes.
  while (cut < trimmed.size() && characters < kLogValueMaxCharacters) {
    ++cut;
    while (cut < trimmed.size() && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) ++cut;
    ++characters;
  }
  return std::string(trimmed.substr(0, cut));
}

std::int64_t maxLinesOf(const Json& request) {
  const auto it = request.find("maxLines");
  if (it == request.end()) return kDefaultTailLines;
  // Tested first because is_number_integer is also true for unsigned values. Numbers above
  // INT64_MAX are clamped, as a plain cast would make them negative.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return kDefaultTailLines;
}

// Builds a stack of names: "../x//y/" with cwd "/a/b" becomes "/a/b/../x//y/", where ".." removes
// "b", and the result is "/a/x/y". The parts are views into full, which must not change while they
// are in use.
std::string standardizePath(std::string_view path, std::string_view cwd) {
  std::string full;
  if (path.empty() || path.front() != '/') {
    full.assign(cwd);
    full.push_back('/');
  }
  full.append(path);
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string out;
  for (const auto part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out;
}

std::string standardizePath(std::string_view path) {
  std::string cwd = "/";
  std::vector<char> buffer(PATH_MAX + 1);
  // If the working directory cannot be read, relative paths are taken from "/".
  if (::getcwd(buffer.data(), buffer.size()) != nullptr) cwd = buffer.data();
  return standardizePath(path, cwd);
}

}  // namespace velloran::service

// Linux: the LISTEN_PID / LISTEN_FDS / LISTEN_FDNAMES protocol and SO_PEERCRED.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service_platform.h"

namespace velloran::service {

namespace {

// Passed descriptors follow stdin, stdout and stderr, which are 0 to 2.
constexpr int kFirstListenFd = 3;

// Accepts text only if all of it is a number that fits T: "3" passes, while "", "+3", "3 " and an
// overflowing value fail.
template <typename T>
bool parseNumber(const char* text, T* out) {
  if (text == nullptr || *text == '\0') return false;
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), *out);
  return ec == std::errc() && end == view.data() + view.size();
}

}  // namespace

SocketActivation activateSocket(const char* name) {
  SocketActivation result;
  long pid = 0;
  int count = 0;
  // The variables can be inherited from a parent process, so they count only if they name this
  // very process.
  const bool forUs = parseNumber(std::getenv("LISTEN_PID"), &pid) && pid == ::getpid();
  const bool counted = parseNumber(std::getenv("LISTEN_FDS"), &count) && count >= 0;
  const char* namesText = std::getenv("LISTEN_FDNAMES");
  // Copied before unsetenv, which may invalidate the pointer from getenv.
  const std::string names = namesText ? namesText : "";
  // The core must not see them.
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!forUs || !counted) {
    result.error = ESRCH;
    return result;
  }
  std::vector<int> matching;
  std::size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const int fd = kFirstListenFd + i;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::string entry;
    // Names pair with descriptors by position: with "a:ControlSocket", 3 is "a" and 4 is
    // "ControlSocket". After the last name start becomes size + 1, so further descriptors get an
    // empty entry.
    if (start <= names.size()) {
      const std::size_t colon = names.find(':', start);
      entry = names.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      start = colon == std::string::npos ? names.size() + 1 : colon + 1;
    }
    if (entry == name) matching.push_back(fd);
  }
  if (matching.empty()) {
    result.error = ENOENT;
    return result;
  }
  result.fds = std::move(matching);
  return result;
}

std::optional<uid_t> peerUid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A length other than that of ucred would mean the uid cannot be relied on, so it counts as
  // unknown.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

}  // namespace velloran::service

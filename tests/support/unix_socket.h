// Unix-domain sockets at paths that may be longer than sockaddr_un allows: test builds put the
// system paths under the build tree, which can push the service's socket past 108 bytes. Such
// a path is reached through its directory, as "/proc/self/fd/<dir>/<name>".
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velloran::test {

namespace detail {
// Calls op(address, length) with an address for `path`; returns its result, errno kept.
template <typename Op>
int withUnixAddress(const std::string& path, Op op) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int directory = -1;
  std::string usable = path;
  if (path.size() >= sizeof address.sun_path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    directory = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_CLOEXEC);
    if (directory < 0) return -1;
    usable = "/proc/self/fd/" + std::to_string(directory) + path.substr(slash);
    if (usable.size() >= sizeof address.sun_path) {
      ::close(directory);
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  std::memcpy(address.sun_path, usable.c_str(), usable.size() + 1);
  const int result = op(reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(sizeof address));
  const int saved = errno;
  if (directory >= 0) ::close(directory);
  errno = saved;
  return result;
}
}  // namespace detail

// A connected stream socket, or -1 with errno set.
inline int connectUnixSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int result = detail::withUnixAddress(
      path, [fd](const sockaddr* a, socklen_t l) { return ::connect(fd, a, l); });
  if (result != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Binds `fd` at `path`; 0 or -1 with errno set.
inline int bindUnixSocket(int fd, const std::string& path) {
  return detail::withUnixAddress(path, [fd](const sockaddr* a, socklen_t l) { return ::bind(fd, a, l); });
}

}  // namespace velloran::test

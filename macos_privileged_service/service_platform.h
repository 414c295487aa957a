// What the service needs of the operating system beyond POSIX: socket activation and the
// identity of the peer on an accepted connection.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace velloran::service {

struct SocketActivation {
  int error = 0;                          // an error number, or 0
  std::optional<std::vector<int>> fds;    // the descriptors, when the system handed a list over
};

// The listening descriptors of the socket with this name, as the service manager hands them
// over. A process that was not started by it gets ESRCH.
SocketActivation activateSocket(const char* name);

// The user id of the process on the other end of a Unix-domain connection.
std::optional<uid_t> peerUid(int fd);

}  // namespace velloran::service

// macOS: launch_activate_socket and getpeereid.
#include <launch.h>
#include <unistd.h>

#include <cstdlib>

#include "service_platform.h"

namespace velloran::service {

SocketActivation activateSocket(const char* name) {
  SocketActivation result;
  int* fds = nullptr;
  size_t count = 0;
  const int error = ::launch_activate_socket(name, &fds, &count);
  if (error != 0) {
    result.error = error;
    return result;
  }
  // The call allocates the array and leaves freeing it to the caller, so the descriptors are
  // copied out first. A null array leaves fds unset, which serve() reports as an error of its own.
  if (fds != nullptr) {
    result.fds = std::vector<int>(fds, fds + count);
    std::free(fds);
  }
  return result;
}

std::optional<uid_t> peerUid(int fd) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
}

}  // namespace velloran::service

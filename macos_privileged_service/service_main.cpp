// velloran-service: the root daemon that runs the proxy core for TUN mode. The service
// manager starts it on the first connection to its socket; it serves one request per
// connection and exits when it has been idle for a while with no core running.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "core_supervisor.h"
#include "service_log.h"
#include "service_paths.h"
#include "service_platform.h"
#include "service_protocol.h"

namespace velloran::service {
namespace {

using Paths = VelloranServicePaths;

// Bounds the whole read of a request, and through the socket options each single read or write, so
// that a stalled client cannot hold up the accept loop, which serves one connection at a time.
constexpr std::chrono::milliseconds kReceiveTimeout{5000};
constexpr int kBusyWaitMilliseconds = 1000;

// Built on first use. The initialization of a function-local static is thread-safe, so the signal
// thread and the main thread get the same instance whichever calls first.
CoreSupervisor& supervisor() {
  // Never destroyed: the core's watcher threads may still report after the main thread returns.
  static CoreSupervisor* instance = new CoreSupervisor(
      logWriter(), [](const std::string& line) { appendServiceLog(line); },
      [] { return readInstalledUser(VelloranServicePaths::installedUserRecordPath); }, CoreSupervisor::Timing{});
  return *instance;
}

std::optional<ServiceError> posixError(int number, std::string description = {}) {
  return ServiceError{kPosixErrorDomain, number, std::move(description)};
}

void installSignalHandlers() {
  // Blocked here, before any other thread exists, so every thread inherits the mask and one
  // thread takes the signals with sigwait (an ignored signal would be discarded on Linux).
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int number = 0;
    // sigwait returns its error number instead of setting errno; anything but 0 means no signal
    // was taken, so it waits again.
    while (sigwait(&set, &number) != 0) {
    }
    appendServiceLog("received signal " + std::to_string(number) + ", stopping");
    supervisor().beginShutdown();
    supervisor().stopCore();
    // _exit runs no atexit handlers and no static destructors, which would otherwise tear down
    // objects that the main thread may still be using.
    _exit(0);
  }).detach();
}

// lstat examines the link itself, where stat would follow it. A failed lstat, as for a path that
// does not exist yet, passes, so that prepareDirectory can go on to create it.
std::optional<ServiceError> rejectSymlink(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
    return ServiceError{"VelloranService", 2, std::string("refusing symlink service path: ") + path};
  return std::nullopt;
}

// Looks for a symlink twice: before, because create_directories is content with a link to an
// existing directory, and after, in case a link took the name in between.
std::optional<ServiceError> prepareDirectory(const char* path) {
  if (auto error = rejectSymlink(path)) return error;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return posixError(ec.value(), ec.message());
  return rejectSymlink(path);
}

// An unknown uid or an absent user record means refusal. The record is read again for each
// non-root peer, so a changed one counts from the next connection; root is accepted without it.
bool peerAllowed(std::optional<uid_t> uid) {
  if (!uid) return false;
  if (*uid == 0) return true;
  const std::optional<uid_t> user = readInstalledUser(Paths::installedUserRecordPath);
  return user && *user == *uid;
}

Json handle(const Json& request) {
  const std::string* command = textMember(request, "command");
  if (!command) return failure("missing command");
  if (*command == "ping") {
    return success({{"service", Paths::serviceLabel},
                    {"version", Paths::serviceProtocolVersion},
                    {"build", Paths::serviceBuildMarker}});
  }
  if (*command == "startCore") return supervisor().startCore(request);
  // Both names stop only the core. The process itself goes on and ends later through the idle
  // check in serve().
  if (*command == "stopCore" || *command == "shutdownCore") {
    supervisor().stopCore();
    return success();
  }
  if (*command == "status") return supervisor().status();
  if (*command == "logsTail") return supervisor().logsTail(request);
  return failure("unsupported command: " + *command);
}

// Takes over the descriptor and closes it after one reply. A refused peer gets an ordinary failure
// reply, not a bare close.
void serveConnection(int connection) {
  // Only whole seconds are carried over: 5000 ms becomes 5 s, but 5500 ms would also become 5 s.
  const timeval timeout{static_cast<time_t>(kReceiveTimeout.count() / 1000), 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const std::string bytes = readRequest(connection, kReceiveTimeout);
  const std::optional<uid_t> uid = peerUid(connection);
  Json reply;
  if (!peerAllowed(uid)) {
    appendServiceLog("refused peer uid=" + (uid ? std::to_string(*uid) : std::string("unknown")));
    reply = failure("peer is not allowed to send commands");
  } else {
    // The bytes were read before the peer was checked, but they are parsed only here, once it has
    // been accepted.
    DecodedRequest decoded = decodeRequest(bytes);
    reply = decoded.object ? handle(*decoded.object) : failure(decoded.failureMessage);
  }
  writeReply(connection, reply);
  ::close(connection);
}

// Returns nullopt after an idle exit and an error for everything that prevents or ends service;
// main turns the two into exit status 0 and 1.
std::optional<ServiceError> serve() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);  // an inherited "ignore" would reap the core behind our back
  installSignalHandlers();

  // The order matters: the state directory lies inside appSupportRoot, so the parent is checked
  // for a symlink before anything is created beneath it.
  for (const char* path : {Paths::appSupportRoot, Paths::serviceStateDirectory, Paths::serviceLogDirectory}) {
    if (auto error = prepareDirectory(path)) return error;
  }
  ::chmod(Paths::serviceStateDirectory, 0750);
  ::chmod(Paths::serviceLogDirectory, 0750);

  const SocketActivation activation = activateSocket(Paths::serviceSocketName);
  if (activation.error != 0)
    return posixError(activation.error,
                      std::string("launchd socket activation failed: ") + std::strerror(activation.error));
  // A missing list is reported apart from an empty one, which the count check below catches.
  if (!activation.fds)
    return ServiceError{Paths::serviceLabel, 3, "launchd returned no socket descriptors"};
  if (activation.fds->size() != 1) {
    for (int fd : *activation.fds) ::close(fd);
    return ServiceError{Paths::serviceLabel, 4,
                        "launchd returned " + std::to_string(activation.fds->size()) +
                            " socket descriptors; expected one"};
  }
  // Close-on-exec keeps the listener out of programs started later. It is non-blocking because a
  // client can vanish between poll and accept, and a blocking accept would then hang and skip the
  // idle check.
  const int listener = activation.fds->front();
  ::fcntl(listener, F_SETFD, FD_CLOEXEC);
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
  appendServiceLog(std::string("service activated, socket=") + Paths::socketPath);

  for (;;) {
    const bool busy = supervisor().coreRunning();
    pollfd pfd{listener, POLLIN, 0};
    const int ready =
        ::poll(&pfd, 1, busy ? kBusyWaitMilliseconds : Paths::serviceIdleTimeoutMilliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(listener);
      return posixError(error);
    }
    if (ready == 0) {
      // Asked again because the core may have ended during the wait. If it ends 400 ms into a busy
      // wait, poll still runs to 1000 ms, this answer is then false, and the loop exits without a
      // further 2000 ms of idling.
      if (supervisor().coreRunning()) continue;
      break;
    }
    // Ready without POLLIN means an error or hang-up on the listener; polling again would return
    // at once and spin.
    if ((pfd.revents & POLLIN) == 0) break;
#ifdef __linux__
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) ::fcntl(connection, F_SETFD, FD_CLOEXEC);
#endif
    if (connection < 0) {
      // These three codes mean an interrupted call or a client that has already gone, so they are
      // not logged.
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        appendServiceLog("accept failed errno=" + std::to_string(errno));
      continue;
    }
    serveConnection(connection);
  }
  appendServiceLog("service idle, exiting until next socket activation");
  ::close(listener);
  return std::nullopt;
}

}  // namespace

}  // namespace velloran::service

int main() {
  if (const auto error = velloran::service::serve()) {
    const std::string line = "fatal: " + error->fullDescription();
    velloran::service::appendServiceLog(line);
    // Also sent to stderr, because the failure may concern the very directory that holds the
    // service log.
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  return 0;
}

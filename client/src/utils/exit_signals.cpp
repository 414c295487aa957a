/*
 * Carries signals from handler context to the event loop through a pipe. onSignal writes the
 * signal number as one byte, the notifier wakes drain(), and drain() passes each byte to the
 * handler as an ordinary call.
 */
#include "utils/exit_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velloran {
namespace {

int g_writeFd = -1;
ExitSignalWatch *g_watch = nullptr;

extern "C" void onSignal(int signal) {
  // write() may change errno, and the interrupted code may be about to read it.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // Async-signal-safe: a full pipe only drops a repeat of a signal already queued.
  [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
  errno = savedErrno;
}

// Non-blocking mode keeps onSignal from stalling on a full pipe and lets drain() stop at an empty
// one. Close-on-exec keeps the pipe out of programs started later.
bool setFlags(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

ExitSignalWatch::ExitSignalWatch(int readFd, Handler handler)
    : readFd_(readFd), handler_(std::move(handler)), notifier_(new QSocketNotifier(readFd, QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, &ExitSignalWatch::drain);
}

bool ExitSignalWatch::install(std::initializer_list<int> signalNumbers, Handler handler) {
  if (g_watch) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  if (!setFlags(fds[0]) || !setFlags(fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  g_writeFd = fds[1];
  // Lives as long as the process; so do the pipe and the handlers.
  g_watch = new ExitSignalWatch(fds[0], std::move(handler));
  // The handlers go in last, since a signal can arrive at once and needs g_writeFd set.
  for (const int signal : signalNumbers) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

ExitSignalWatch *ExitSignalWatch::instance() { return g_watch; }

void ExitSignalWatch::drain() {
  unsigned char buffer[32];
  for (;;) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    // An empty pipe gives -1 here, which ends the loop.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (handler_) handler_(buffer[i]);
    }
  }
}

}  // namespace velloran

/*
 * Launches the sing-box core for a privileged service, keeps track of it, and answers start,
 * status and log requests as Json. startCore checks the request's paths, stops the previous core
 * and spawns the new one with its output going into a pipe. Two detached threads then follow the
 * core: one runs OutputCopier from pipe to log, the other reaps the process and ends in
 * onCoreExited. The supervisor's mutex_ guards the current child, copier, log path and last start
 * data, while CoreChild and OutputCopier carry locks of their own. Where both are needed, mutex_
 * is taken before a child's mutex. For a final stop, beginShutdown has to come before stopCore.
 */
#include "core_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "service_log.h"
#include "service_paths.h"

extern char** environ;

namespace velloran::service {

namespace {

// Each name starts with a slash because it is appended directly to a directory path that has none
// at its end.
constexpr const char* kRuleSetFiles[] = {"/geoip-cn.srs", "/geosite-cn.srs", "/geosite-cn-cdn.srs",
                                         "/geosite-private.srs", "/geosite-foreign.srs"};
constexpr std::size_t kCopyChunkBytes = 65536;

// A pipe whose two ends are closed on exec.
int makePipe(int fds[2]) {
#ifdef __linux__
  return ::pipe2(fds, O_CLOEXEC);
#else
  if (::pipe(fds) != 0) return -1;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return 0;
#endif
}

// The size test comes first, since the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// C calls stop at the first NUL, so a string holding one could pass a suffix check while the
// system opens a shorter path.
bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Works on the text alone: "/a/b" gives "/a", while "/a" and a name without a slash both give "/".
std::string parentOf(const std::string& standardized) {
  const std::size_t slash = standardized.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return standardized.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st {};
  return !containsNul(path) && ::stat(path.c_str(), &st) == 0;
}

bool isLogPath(const std::string& standardized) {
  return standardized == VelloranServicePaths::singboxLogPath ||
         standardized == VelloranServicePaths::serviceLogPath;
}

// Folds exit codes and signal numbers into one int, so exit code 9 and death by SIGKILL both read
// as 9.
int decodeWaitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return status;
}

bool trustedWriterGroup(gid_t group) {
#ifdef __APPLE__
  return group == 0 || group == 80;  // wheel, admin: administrators can become root anyway
#else
  return group == 0;
#endif
}

// Judges a single path entry by owner and mode; chainTrusted applies it to every level of a path.
bool entryTrusted(const struct stat& st, std::optional<uid_t> user) {
  if (st.st_uid != 0 && !(user && st.st_uid == *user)) return false;
  // A link's own mode bits say nothing about who can change it. Its target is judged in the second
  // pass of isWritableOnlyByTrusted.
  if (S_ISLNK(st.st_mode)) return true;
  // In a root-owned sticky directory such as /tmp, others may add entries but not rename or remove
  // someone else's, so the next level decides.
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0) return true;
  if ((st.st_mode & S_IWGRP) && !trustedWriterGroup(st.st_gid)) return false;
  return (st.st_mode & S_IWOTH) == 0;
}

// Checks "/" and then each longer prefix, because whoever can write to a parent directory can
// replace what lies below it. For "/a/b" the prefixes are "/", "/a" and "/a/b"; pos is then 5,
// past the length of 4, and the walk ends. The path must be absolute.
bool chainTrusted(const std::string& absolute, std::optional<uid_t> user) {
  std::string prefix = "/";
  std::size_t pos = 1;
  for (;;) {
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0 || !entryTrusted(st, user)) return false;
    if (pos >= absolute.size()) return true;
    const std::size_t slash = absolute.find('/', pos);
    const std::size_t end = slash == std::string::npos ? absolute.size() : slash;
    prefix = absolute.substr(0, end);
    pos = end + 1;
  }
}

}  // namespace

// A launched core. `exited` is set under `mutex` at the moment the process is reaped, so a
// signal sent under the same lock never reaches a recycled process id.
struct CoreChild {
  explicit CoreChild(pid_t p) : pid(p) {}
  const pid_t pid;
  std::mutex mutex;
  std::condition_variable changed;
  bool exited = false;
  // The decoded wait status, meaningful only once exited is true.
  int status = 0;

  bool running() {
    std::lock_guard lock(mutex);
    return !exited;
  }
  // Does nothing after the reap, when the pid may already belong to another process.
  void signal(int number) {
    std::lock_guard lock(mutex);
    if (!exited) ::kill(pid, number);
  }
  // Returns false if the time runs out first. An exit that happened before the call is noticed at
  // once, because the predicate is tested before waiting.
  bool waitExited(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, until, [this] { return exited; });
  }
  int exitStatus() {
    std::lock_guard lock(mutex);
    return status;
  }
};

// Copies the core's output from the pipe into its log. Cancelling it copies what is already
// in the pipe and then stops copying, so the last lines of a core that just ended are not
// lost; later output is read and dropped. `finished` is set once copying has stopped.
struct OutputCopier {
  // Takes over readEnd, which run() closes. If the wake pipe can't be made, both wake ends stay
  // -1, cancel() has no effect and copying goes on until the pipe ends.
  OutputCopier(int readEnd, VelloranLogWriter& w, std::string path)
      : readFd(readEnd), writer(w), logPath(std::move(path)) {
    int wake[2];
    if (makePipe(wake) == 0) {
      wakeFd = wake[0];
      wakeWriteFd = wake[1];
    }
  }

  const int readFd;
  int wakeFd = -1;
  int wakeWriteFd = -1;
  // Held by reference and used from the detached copier thread, so the writer must outlive that
  // thread.
  VelloranLogWriter& writer;
  const std::string logPath;
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;

  // May be called repeatedly and from several threads: the descriptor is closed once under the
  // lock and then marked -1.
  void cancel() {
    std::lock_guard lock(mutex);
    if (wakeWriteFd < 0) return;
    // Closing the write end wakes the copier.
    ::close(wakeWriteFd);
    wakeWriteFd = -1;
  }

  bool waitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return finished; });
  }

  void run() {
    std::vector<char> buffer(kCopyChunkBytes);
    bool copying = true;
    for (;;) {
      pollfd fds[2] = {{readFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      // After cancelling, only the core's pipe is polled. The closed wake pipe stays readable for
      // good and would turn this loop into a busy one.
      const int ready = ::poll(fds, copying && wakeFd >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (copying && wakeFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        // Copy what the core wrote up to now, then stop copying.
        const int flags = ::fcntl(readFd, F_GETFL);
        ::fcntl(readFd, F_SETFL, flags | O_NONBLOCK);
        // Reading is non-blocking here because a live core still holds the write end, and a
        // blocking read would wait for its next output. The loop ends when the pipe is empty or
        // closed.
        for (;;) {
          const ssize_t n = ::read(readFd, buffer.data(), buffer.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          writer.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)), logPath);
        }
        ::fcntl(readFd, F_SETFL, flags);
        copying = false;
        // Reported now and not at the end of the pipe, so waitFinished doesn't have to wait for a
        // core that is slow to shut down.
        markFinished();
        continue;
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(readFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means that every write end is closed: the core and any children that
        // inherited it are gone.
        if (n <= 0) break;
        if (copying) writer.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)), logPath);
      }
    }
    // The read end stays open until the core and its children have closed the pipe: a core
    // that is still shutting down must not die of SIGPIPE because nobody reads its output.
    ::close(readFd);
    if (wakeFd >= 0) ::close(wakeFd);
    // Closes the wake pipe's write end if nobody cancelled before the core's output ended;
    // otherwise it does nothing.
    cancel();
    markFinished();
  }

  void markFinished() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    changed.notify_all();
  }
};

// Returns the last maxLines pieces between newlines, or an empty string if the file can't be read.
// The empty piece after a final newline counts: "a\nb\n" with maxLines 2 gives "b\n". The whole
// file is read into memory first.
std::string tailFile(const std::string& path, std::int64_t maxLines) {
  if (containsNul(path)) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "";
  if (maxLines <= 0) return "";
  const std::string text = toValidUtf8(bytes);
  // Walk back from the end over maxLines pieces.
  std::size_t start = text.size();
  std::int64_t pieces = 0;
  for (;;) {
    // The search starts one before start, so the newline found in the previous round isn't found
    // again. At start 0 that would wrap, hence the test.
    const std::size_t nl = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
    ++pieces;
    if (nl == std::string::npos) {
      start = 0;
      break;
    }
    if (pieces == maxLines) {
      start = nl + 1;
      break;
    }
    start = nl;
  }
  return text.substr(start);
}

bool isAllowedSingboxPath(const std::string& path) {
  if (containsNul(path)) return false;
  const std::string standardized = standardizePath(path);
  if (!endsWith(standardized, kCorePathSuffix)) return false;
  struct stat st {};
  return ::stat(standardized.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(standardized.c_str(), X_OK) == 0;
}

// Looks only at the text of the path. startCore separately checks that the file exists and who can
// write to it.
bool isAllowedSupportPath(const std::string& path) {
  if (containsNul(path)) return false;
  return standardizePath(path).find(kSupportDirectoryMarker) != std::string::npos;
}

// The directory must be the one holding the core and must contain every rule set file. A NUL in it
// fails in exists().
bool isAllowedWorkingDirectory(const std::string& workingDirectory, const std::string& singboxPath) {
  const std::string directory = standardizePath(workingDirectory);
  if (directory != parentOf(standardizePath(singboxPath))) return false;
  for (const char* file : kRuleSetFiles) {
    if (!exists(directory + file)) return false;
  }
  return true;
}

// Runs the chain check twice. With /a/link pointing to /b/core, the first pass covers /a and the
// link itself, and the second covers /b and the real file. Either pass alone would leave out
// directories through which the file could be swapped.
bool isWritableOnlyByTrusted(const std::string& path, std::optional<uid_t> user) {
  if (containsNul(path) || path.empty() || path.front() != '/') return false;
  if (!chainTrusted(path, user)) return false;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  return chainTrusted(resolved, user);
}

// Reads a numeric user id from a file that must be a regular one, owned by root and not writable
// by group or others. Any failure gives no user, and then only root counts as an accepted owner in
// entryTrusted.
std::optional<uid_t> readInstalledUser(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char buffer[32];
  ssize_t n = -1;
  // Checked on the open descriptor, so the file that is judged is the same one that is read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0)
    n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A completely filled buffer may hold a cut-off number, so at most 31 bytes are accepted.
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  std::uint32_t uid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
  // The number must span the whole text: "501\n" gives 501 after trimming, "501x" is refused.
  // UINT32_MAX is refused because, as a uid_t, it equals -1, which system calls take as "no id".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || uid == UINT32_MAX)
    return std::nullopt;
  return static_cast<uid_t>(uid);
}


CoreSupervisor::CoreSupervisor(VelloranLogWriter& writer,
                               std::function<void(const std::string&)> serviceLog,
                               std::function<std::optional<uid_t>()> installedUser, Timing timing)
    : writer_(writer),
      serviceLog_(std::move(serviceLog)),
      installedUser_(std::move(installedUser)),
      timing_(timing) {}

// The caller must hold mutex_. Values are strings, so the pid in lastStart is text while the pid
// beside it in the answers is a number.
Json CoreSupervisor::lastStartLocked() const {
  Json object = Json::object();
  for (const auto& [key, value] : lastStartMetadata_) object[key] = value;
  return object;
}

// Blocks for at least the startup wait once the core is spawned, and reports success only if the
// core is still running after it. Every refusal before stopCore leaves the current core untouched.
Json CoreSupervisor::startCore(const Json& request) {
  const std::string* singboxText = textMember(request, "singboxPath");
  if (!singboxText) return failure("missing singboxPath");
  const std::string* configText = textMember(request, "configPath");
  if (!configText) return failure("missing configPath");
  const std::string* workingText = textMember(request, "workingDirectory");
  if (!workingText) return failure("missing workingDirectory");
  const std::string* logText = textMember(request, "logPath");
  if (!logText) return failure("missing logPath");

  const std::string corePath = standardizePath(*singboxText);
  const std::string configPath = standardizePath(*configText);
  const std::string workingDirectory = standardizePath(*workingText);
  const std::string logPath = standardizePath(*logText);
  const auto member = [&](const char* key) -> const Json* {
    const auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
  };
  const std::string capture = logValue(member("captureMode"));
  const std::string routing = logValue(member("routingMode"));
  const std::string node = logValue(member("nodeName"));

  if (!isAllowedSingboxPath(*singboxText))
    return failure("sing-box path is outside the allowed Velloran bundle location");
  if (!isAllowedSupportPath(*configText) || !endsWith(configPath, kConfigFileSuffix))
    return failure("config path is outside the allowed Velloran support location");
  // The service itself creates and appends to this file, so only its two fixed log paths are
  // accepted.
  if (!isLogPath(logPath))
    return failure("log path is outside the allowed Velloran service runtime location");
  if (!isAllowedWorkingDirectory(*workingText, *singboxText))
    return failure("working directory does not match the bundled sing-box resources");
  if (!exists(configPath)) return failure("sing-box config file does not exist");
  // Root runs this program with this configuration: nobody else may be able to swap either.
  const std::optional<uid_t> user = installedUser_();
  if (!isWritableOnlyByTrusted(corePath, user))
    return failure("sing-box path is writable by a user other than root or the service's user");
  if (!isWritableOnlyByTrusted(configPath, user))
    return failure("config path is writable by a user other than root or the service's user");

  // Comes after all the checks, so that a bad request doesn't end a working core.
  stopCore();

  {
    std::lock_guard lock(mutex_);
    // Replaces the whole map, which also drops the old pid. After a failed spawn, lastStart shows
    // the attempt without a pid.
    lastStartMetadata_ = {{"captureMode", capture}, {"routingMode", routing}, {"nodeName", node},
                          {"configPath", configPath}, {"logPath", logPath}};
  }
  serviceLog_("startCore capture=" + capture + " routing=" + routing + " node=" + node +
              " config=" + configPath + " build=" + VelloranServicePaths::serviceBuildMarker);

  const auto failStart = [&](const std::string& description) {
    serviceLog_("failed to start sing-box capture=" + capture + " routing=" + routing +
                " node=" + node + ": " + description);
    return failure("failed to start sing-box: " + description);
  };

  std::error_code ec;
  std::filesystem::create_directories(parentOf(logPath), ec);
  if (ec) return failStart(ec.message());

  writer_.append("[" + utcTimestamp() + "] [" + VelloranServicePaths::serviceLabel +
                     "] session capture=" + capture + " routing=" + routing + " node=" + node +
                     " config=" + configPath + " build=" +
                     VelloranServicePaths::serviceBuildMarker + "\n",
                 logPath);

  int pipeFds[2];
  if (makePipe(pipeFds) != 0) return failStart(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the duplicates on stdout and stderr survive the exec, as the pipe's own descriptors close
  // on it. The pipe therefore ends when the core's output handles do.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  // A signal mask and ignored signals are inherited across exec. Clearing both lets the SIGTERM
  // from stopCore take effect even if the service blocks or ignores it.
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args = {corePath, "run", "-c", configPath};
  // Points into the strings of args, which must stay alive and unchanged until the spawn. The list
  // has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::shared_ptr<CoreChild> child;
  std::shared_ptr<OutputCopier> copier;
  int spawnError = 0;
  pid_t pid = -1;
  {
    // Launch under the lock so a concurrent stop for good either sees this core or prevents it.
    std::lock_guard lock(mutex_);
    if (shuttingDown_) {
      spawnError = ECANCELED;
    } else {
      // posix_spawn returns its error number instead of setting errno, so the result is kept for
      // the message below.
      spawnError = ::posix_spawn(&pid, corePath.c_str(), &actions, &attributes, argv.data(), environ);
    }
    if (spawnError == 0) {
      child = std::make_shared<CoreChild>(pid);
      // From here the copier owns the pipe's read end; on a failed spawn it is closed below
      // instead.
      copier = std::make_shared<OutputCopier>(pipeFds[0], writer_, logPath);
      coreProcess_ = child;
      corePid_ = pid;
      coreLogPipe_ = copier;
      coreLogPath_ = logPath;
      lastStartMetadata_["pid"] = std::to_string(pid);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[1]);
  if (spawnError != 0) {
    ::close(pipeFds[0]);
    return failStart(std::strerror(spawnError));
  }

  std::thread([copier] { copier->run(); }).detach();
  // The thread shares ownership of the child but holds the supervisor by bare pointer, so the
  // supervisor must outlive it.
  std::thread([this, child] {
    siginfo_t info{};
    // Wait without reaping, then reap under the child's lock (see CoreChild).
    while (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard lock(child->mutex);
      int status = 0;
      while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      child->status = decodeWaitStatus(status);
      child->exited = true;
    }
    child->changed.notify_all();
    // Called with the child's lock released: onCoreExited locks it again through exitStatus, and
    // taking mutex_ while holding it would reverse the order used in status().
    onCoreExited(child);
  }).detach();

  // Gives a core that fails at once, for example over its configuration, time to exit, so the
  // caller gets its log tail instead of a success.
  std::this_thread::sleep_for(timing_.startupWait);

  if (child->running()) {
    serviceLog_("sing-box started pid=" + std::to_string(pid) + " capture=" + capture +
                " routing=" + routing + " node=" + node +
                " build=" + VelloranServicePaths::serviceBuildMarker);
    Json lastStart;
    {
      std::lock_guard lock(mutex_);
      lastStart = lastStartLocked();
    }
    return success({{"pid", pid}, {"logPath", logPath}, {"lastStart", lastStart}});
  }
  // Let the copier put the core's last words into the log before the tail is read.
  copier->waitFinished(std::chrono::milliseconds(500));
  const int status = child->exitStatus();
  const std::string tail = tailFile(logPath, kDefaultTailLines);
  serviceLog_("sing-box exited during startup pid=" + std::to_string(pid) +
              " status=" + std::to_string(status) + " capture=" + capture + " routing=" + routing +
              " node=" + node);
  return failure("sing-box exited during startup with code " + std::to_string(status),
                 {{"pid", pid}, {"logTail", tail}});
}

void CoreSupervisor::onCoreExited(const std::shared_ptr<CoreChild>& child) {
  serviceLog_("sing-box exited pid=" + std::to_string(child->pid) +
              " status=" + std::to_string(child->exitStatus()));
  std::shared_ptr<OutputCopier> copier;
  {
    std::lock_guard lock(mutex_);
    // stopCore may have let go of this child already, and a newer core may be registered; its
    // state must not be cleared here.
    if (coreProcess_ != child) return;
    copier = std::move(coreLogPipe_);
    coreLogPipe_.reset();
    coreProcess_.reset();
    corePid_.reset();
  }
  if (copier) copier->cancel();
}

// Asks with SIGTERM, waits up to stopTimeout, then sends SIGKILL without waiting for the exit; the
// waiting thread started in startCore still reaps the process. Without a core it only cancels a
// leftover copier.
void CoreSupervisor::stopCore() {
  std::shared_ptr<OutputCopier> copier;
  std::shared_ptr<CoreChild> child;
  {
    std::lock_guard lock(mutex_);
    copier = std::move(coreLogPipe_);
    coreLogPipe_.reset();
    child = coreProcess_;
    if (!child) corePid_.reset();
  }
  // Cancelled before the signal, so what the core prints while shutting down is drained but not
  // logged.
  if (copier) copier->cancel();
  if (!child) return;
  if (child->running()) {
    child->signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timing_.stopTimeout;
    while (child->running() && std::chrono::steady_clock::now() < deadline) {
      // Wakes as soon as the child is reaped, otherwise after the check interval or at the
      // deadline, whichever is earlier.
      child->waitExited(std::min(deadline, std::chrono::steady_clock::now() + timing_.stopCheckInterval));
    }
    if (child->running()) child->signal(SIGKILL);
  }
  std::lock_guard lock(mutex_);
  // During the wait, onCoreExited may have cleared the entry or another start may have replaced
  // it, so only this child's entry is removed.
  if (coreProcess_ == child) {
    coreProcess_.reset();
    corePid_.reset();
  }
}

Json CoreSupervisor::status() {
  std::lock_guard lock(mutex_);
  // The child is asked too, because coreProcess_ stays set for a moment between the reap and
  // onCoreExited.
  if (coreProcess_ && coreProcess_->running()) {
    return success({{"running", true},
                    {"pid", coreProcess_->pid},
                    {"logPath", coreLogPath_.value_or("")},
                    {"lastStart", lastStartLocked()}});
  }
  return success({{"running", false}, {"lastStart", lastStartLocked()}});
}

Json CoreSupervisor::logsTail(const Json& request) {
  const std::int64_t maxLines = maxLinesOf(request);
  std::string path;
  // A missing or empty path means the log of the last core launched.
  if (const std::string* given = textMember(request, "path"); given && !given->empty()) {
    path = *given;
  } else {
    std::lock_guard lock(mutex_);
    path = coreLogPath_.value_or("");
  }
  const std::string standardized = standardizePath(path);
  // Holds the service's own constant, so the file that is read is named by that constant and not
  // by the request's text.
  const char* matched = nullptr;
  if (standardized == VelloranServicePaths::singboxLogPath) matched = VelloranServicePaths::singboxLogPath;
  if (standardized == VelloranServicePaths::serviceLogPath) matched = VelloranServicePaths::serviceLogPath;
  if (!matched) return failure("log path is outside the allowed Velloran support location");
  return success({{"text", tailFile(matched, maxLines)}});
}

bool CoreSupervisor::coreRunning() {
  std::lock_guard lock(mutex_);
  return coreProcess_ && coreProcess_->running();
}

// Only blocks further launches; a core already running needs stopCore afterwards. As startCore
// tests the flag and registers its child under the same lock, a racing start is either refused or
// visible to that stopCore.
void CoreSupervisor::beginShutdown() {
  std::lock_guard lock(mutex_);
  shuttingDown_ = true;
}

}  // namespace velloran::service

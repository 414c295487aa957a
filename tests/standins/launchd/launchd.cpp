// velloran-launchd: starts LaunchDaemon jobs on demand, as launchd does for the service.
//
//   velloran-launchd [--boot] [--bootstrap <plist>]...
//
// For each loaded job it creates the job's sockets (path, owner, group, mode from its property
// list) and listens; on the first connection it starts the job with the listening descriptors
// handed over by the LISTEN_PID/LISTEN_FDS/LISTEN_FDNAMES protocol (descriptor 3 on, named by
// their key in "Sockets"), its output sent to StandardOutPath/StandardErrorPath and its group
// set to GroupName. When the job has exited, the next connection starts it again (no sooner
// than ThrottleInterval seconds after the previous start). "--boot" loads every property list
// in <root>/Library/LaunchDaemons whose label is not disabled.
//
// Everything lives under the build's system root:
//   var/run/velloran-launchd.sock      control socket: one command line in, one reply line out
//                                      ("bootstrap <plist>", "bootout <plist|label>",
//                                      "enable <label>", "disable <label>", "print <label>",
//                                      labels may be written "system/<label>";
//                                      "list"); replies "ok ..." or "error <code> <text>"
//   var/log/velloran-launchd.log       every command and job event
//   var/db/velloran-launchd/disabled   disabled labels, one per line (kept across runs)
// It prints "ready" once its control socket listens. SIGTERM stops every job and exits.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plist.h"
#include "unix_socket.h"
#include "velloran_build_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using velloran::standin::PlistValue;

// Must stay first: the paths below are built from it, and the constants of one file are
// initialised in the order they are declared.
const std::string kRoot = velloran::build::kSystemRoot;
const std::string kControlPath = kRoot + "/var/run/velloran-launchd.sock";
const std::string kLogPath = kRoot + "/var/log/velloran-launchd.log";
const std::string kDisabledPath = kRoot + "/var/db/velloran-launchd/disabled";
const std::string kDaemonsDir = kRoot + "/Library/LaunchDaemons";
constexpr auto kStopTimeout = std::chrono::seconds(5);

// One listening socket of a job. The launcher keeps fd open across the job's runs, so connections
// can queue while no process is there; -1 means closed.
struct JobSocket {
  std::string name;
  std::string path;
  int fd = -1;
};

// The fields up to sockets come from the property list. Those from pid on are run state, which the
// main loop reads to decide whether a connection may start the job.
struct Job {
  std::string label;
  std::string plistPath;
  std::vector<std::string> program;
  std::string groupName;
  std::string stdoutPath;
  std::string stderrPath;
  // Used when the property list has no integer ThrottleInterval.
  int throttleSeconds = 10;
  std::vector<JobSocket> sockets;
  // 0 means no process is running; jobExited and stopJob set it back.
  pid_t pid = 0;
  int runs = 0;
  std::string lastExit = "none";
  Clock::time_point lastStart{};
};

// Adding or erasing an entry can move the others, so a Job pointer must not be kept across
// bootstrap or bootout.
std::vector<Job> jobs;
// Kept apart from jobs, so a label can be disabled without being loaded. A loaded job that gets
// disabled keeps its process and sockets, but connections no longer start it.
std::set<std::string> disabled;

// The file is opened and closed for each line, so a reader sees an entry as soon as the call
// returns. Times are in UTC.
void log(const std::string& line) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(kLogPath).parent_path(), ec);
  std::ofstream out(kLogPath, std::ios::app);
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
  out << "[" << stamp << "] " << line << "\n";
}

void loadDisabled() {
  std::ifstream in(kDisabledPath);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) disabled.insert(line);
}

void saveDisabled() {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(kDisabledPath).parent_path(), ec);
  std::ofstream out(kDisabledPath, std::ios::trunc);
  for (const auto& label : disabled) out << label << "\n";
}

// Matches the label or the property list path exactly as given at bootstrap. The result is null
// when nothing matches.
Job* findJob(const std::string& labelOrPlist) {
  for (auto& job : jobs)
    if (job.label == labelOrPlist || job.plistPath == labelOrPlist) return &job;
  return nullptr;
}

// A missing key and a value of another type both give an empty string, so callers need a single
// check.
std::string text(const PlistValue* value) {
  return value && value->type == PlistValue::Type::String ? value->text : std::string();
}

// Removes the socket files as well, so that clients find no path left behind by an unloaded job.
void closeSockets(Job& job) {
  for (auto& socket : job.sockets) {
    if (socket.fd >= 0) ::close(socket.fd);
    socket.fd = -1;
    ::unlink(socket.path.c_str());
  }
}

// Parses the job and creates its sockets; an empty result on success.
std::string loadJob(const std::string& plistPath, Job* job) {
  // The job is filled step by step, so after an error it may hold only part of its data; bootstrap
  // then drops it.
  std::string error;
  auto plist = velloran::standin::readPlist(plistPath, &error);
  if (!plist) return error;
  if (plist->type != PlistValue::Type::Dictionary) return "top level is not a dictionary";
  job->plistPath = plistPath;
  job->label = text(plist->find("Label"));
  if (job->label.empty()) return "no Label";
  if (const PlistValue* args = plist->find("ProgramArguments"); args && args->type == PlistValue::Type::Array) {
    for (const auto& item : args->items) job->program.push_back(item.text);
  }
  if (job->program.empty()) return "no ProgramArguments";
  job->groupName = text(plist->find("GroupName"));
  job->stdoutPath = text(plist->find("StandardOutPath"));
  job->stderrPath = text(plist->find("StandardErrorPath"));
  if (const PlistValue* t = plist->find("ThrottleInterval"); t && t->type == PlistValue::Type::Integer)
    job->throttleSeconds = static_cast<int>(t->integer);
  const PlistValue* sockets = plist->find("Sockets");
  if (sockets && sockets->type != PlistValue::Type::Dictionary) return "Sockets is not a dictionary";
  // Without a "Sockets" key the loop runs over an empty container. Such a job loads, but no
  // connection can ever start it.
  for (const auto& [name, entry] : sockets ? sockets->entries : decltype(sockets->entries){}) {
    if (entry.type != PlistValue::Type::Dictionary) return "socket " + name + " is not a dictionary";
    const std::string type = text(entry.find("SockType"));
    if (!type.empty() && type != "stream") return "socket " + name + ": unsupported SockType " + type;
    JobSocket socket{name, text(entry.find("SockPathName")), -1};
    if (socket.path.empty()) return "socket " + name + " has no SockPathName";
    // Close-on-exec keeps this descriptor out of started programs; spawnJob hands over duplicates
    // that lack the flag.
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(socket.path.c_str());
    if (socket.fd < 0 || velloran::test::bindUnixSocket(socket.fd, socket.path) != 0) {
      // Saved first, because the close and unlink calls that follow may change errno.
      const std::string why = std::strerror(errno);
      // This socket is not in job->sockets yet, so closeSockets would miss it.
      if (socket.fd >= 0) ::close(socket.fd);
      closeSockets(*job);
      return "cannot bind " + socket.path + ": " + why;
    }
    const PlistValue* owner = entry.find("SockPathOwner");
    const PlistValue* group = entry.find("SockPathGroup");
    const PlistValue* mode = entry.find("SockPathMode");
    // For chown, -1 leaves the owner or group as it is. A failure is ignored, so the job also
    // loads for a user who may not change owners.
    if (owner || group)
      [[maybe_unused]] int r = ::chown(socket.path.c_str(), owner ? static_cast<uid_t>(owner->integer) : -1,
                                       group ? static_cast<gid_t>(group->integer) : -1);
    // Set before listen, so no client can connect while the path still has its default mode.
    if (mode) ::chmod(socket.path.c_str(), static_cast<mode_t>(mode->integer));
    ::listen(socket.fd, 128);
    job->sockets.push_back(socket);
  }
  return {};
}

std::string bootstrap(const std::string& plistPath) {
  Job job;
  std::string error;
  {
    // The label is checked before loadJob runs, because loadJob unlinks and binds the socket paths
    // again. Loading a job twice would otherwise take the paths away from the one already loaded.
    std::string parseError;
    auto plist = velloran::standin::readPlist(plistPath, &parseError);
    const std::string label = plist ? text(plist->find("Label")) : std::string();
    if (!plist) error = "5 Input/output error (" + parseError + ")";
    else if (disabled.count(label)) error = "5 Input/output error (service is disabled)";
    else if (findJob(label)) error = "37 Operation already in progress";
  }
  if (error.empty()) {
    if (const std::string why = loadJob(plistPath, &job); !why.empty()) error = "5 Input/output error (" + why + ")";
  }
  if (!error.empty()) {
    log("bootstrap " + plistPath + " failed: " + error);
    return "error " + error;
  }
  log("bootstrap " + plistPath + " label=" + job.label);
  jobs.push_back(std::move(job));
  return "ok";
}

// A child that ends with _exit(78) gives "exit 78", one ended by SIGKILL gives "signal 9".
std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

void jobExited(pid_t pid, int status) {
  for (auto& job : jobs) {
    if (job.pid == pid) {
      job.pid = 0;
      job.lastExit = describeStatus(status);
      log("exited " + job.label + " pid=" + std::to_string(pid) + " " + job.lastExit);
      return;
    }
  }
}

void reapChildren() {
  // Pending SIGCHLD signals merge into one, so a single wake-up may stand for several children.
  // The loop goes on until no ended child is left.
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) jobExited(pid, status);
}

// Sends SIGTERM, waits up to kStopTimeout, then SIGKILL; reaps the job.
void stopJob(Job& job) {
  if (job.pid == 0) return;
  const pid_t pid = job.pid;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  for (;;) {
    // Waits for this pid only, so other jobs' exits stay for reapChildren. The SIGCHLD that still
    // arrives later finds nothing more to reap and does no harm.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      jobExited(pid, status);
      return;
    }
    // The process is no longer a child to wait for, so only the pid is cleared and lastExit keeps
    // its old value.
    if (r < 0) {
      job.pid = 0;
      return;
    }
    if (Clock::now() >= deadline) break;
    // The main loop stands still meanwhile: control commands and other jobs can wait for up to
    // kStopTimeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  // This wait may block, since a process cannot catch or ignore SIGKILL.
  if (::waitpid(pid, &status, 0) == pid) jobExited(pid, status);
}

std::string bootout(const std::string& labelOrPlist) {
  Job* job = findJob(labelOrPlist);
  if (!job) {
    log("bootout " + labelOrPlist + " failed: not loaded");
    return "error 3 No such process";
  }
  // The process goes first, then its sockets. The label is logged before erase, after which the
  // pointer no longer refers to this job.
  stopJob(*job);
  closeSockets(*job);
  log("bootout " + job->label);
  jobs.erase(jobs.begin() + (job - jobs.data()));
  return "ok";
}

void spawnJob(Job& job) {
  // -1 marks a group that was not found; the child then exits with 78 instead of running under the
  // wrong group.
  gid_t gid = static_cast<gid_t>(-1);
  if (!job.groupName.empty()) {
    if (group* entry = ::getgrnam(job.groupName.c_str())) gid = entry->gr_gid;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    log("spawn " + job.label + " failed: " + std::strerror(errno));
    return;
  }
  if (pid == 0) {
    ::setsid();
    sigset_t none;
    // The signal mask survives exec. Without clearing it the job would inherit the block on
    // SIGTERM set in main, and stopJob would have to wait for SIGKILL.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec too, and main ignores SIGPIPE.
    for (int sig : {SIGCHLD, SIGPIPE, SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    const auto openOr = [](const std::string& path) {
      const int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      // An empty path or a log file that cannot be opened falls back to /dev/null, so the job
      // still starts.
      return fd >= 0 ? fd : ::open("/dev/null", O_WRONLY);
    };
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = openOr(job.stdoutPath);
    const int err = openOr(job.stderrPath);
    std::vector<int> high;
    // Copies at 100 or above keep the dup2 calls below from overwriting a socket not yet placed.
    // If the second socket sat at descriptor 3, placing the first there would destroy it.
    for (const auto& socket : job.sockets) high.push_back(::fcntl(socket.fd, F_DUPFD, 100));
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::string names;
    // Descriptors and names follow the same order. Two sockets end up at 3 and 4 with
    // LISTEN_FDS=2, and everything from 5 on is closed, including the high copies.
    for (std::size_t i = 0; i < high.size(); ++i) {
      ::dup2(high[i], static_cast<int>(3 + i));
      if (i) names += ":";
      names += job.sockets[i].name;
    }
    ::close_range(static_cast<unsigned>(3 + high.size()), ~0U, 0);
    if (!job.groupName.empty()) {
      if (gid == static_cast<gid_t>(-1) || ::setgid(gid) != 0) _exit(78);
    }
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("LISTEN_FDS", std::to_string(high.size()).c_str(), 1);
    ::setenv("LISTEN_FDNAMES", names.c_str(), 1);
    if (::chdir("/") != 0) _exit(78);
    // The pointers refer to the strings in job.program, and execv needs a null pointer at the end.
    std::vector<char*> argv;
    for (auto& arg : job.program) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails, for example for a missing program. _exit skips the parent's
    // exit handlers and buffered output copied by fork.
    _exit(127);
  }
  job.pid = pid;
  job.runs += 1;
  // Throttling counts from the start of a run, not from its end.
  job.lastStart = Clock::now();
  log("started " + job.label + " pid=" + std::to_string(pid));
}

std::string handleCommand(const std::string& line) {
  // Only the first space separates, so a property list path may contain spaces. Without a space
  // the whole line is the verb.
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
  // Service targets may name their domain, as launchctl does: "system/<label>".
  if (argument.rfind("system/", 0) == 0) argument = argument.substr(7);
  log("command " + line);
  if (verb == "bootstrap") return bootstrap(argument);
  if (verb == "bootout") return bootout(argument);
  if (verb == "enable" || verb == "disable") {
    if (verb == "enable") disabled.erase(argument);
    else disabled.insert(argument);
    // Written at once, so the choice holds for the next run even if this one is killed.
    saveDisabled();
    return "ok";
  }
  if (verb == "print") {
    Job* job = findJob(argument);
    if (!job) return "error 113 Could not find service";
    // A freshly loaded job reads "ok state=waiting pid=0 runs=0 last-exit=none".
    return "ok state=" + std::string(job->pid ? "running" : "waiting") + " pid=" + std::to_string(job->pid) +
           " runs=" + std::to_string(job->runs) + " last-exit=" + job->lastExit;
  }
  if (verb == "list") {
    std::string reply = "ok";
    for (const auto& job : jobs) reply += " " + job.label;
    return reply;
  }
  return "error 22 unknown command";
}

void serveControl(int listener) {
  const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  // Commands are served one at a time in the main loop, so a silent client may hold it for only
  // two seconds per read. An empty line then gets "error 22 unknown command".
  timeval timeout{2, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string line;
  char c;
  while (line.size() < 8192 && ::read(connection, &c, 1) == 1 && c != '\n') line.push_back(c);
  const std::string reply = handleCommand(line) + "\n";
  [[maybe_unused]] ssize_t n = ::write(connection, reply.data(), reply.size());
  ::close(connection);
}

void bootAll() {
  DIR* dir = ::opendir(kDaemonsDir.c_str());
  if (!dir) return;
  std::vector<std::string> files;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 6 && name.substr(name.size() - 6) == ".plist") files.push_back(kDaemonsDir + "/" + name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the load order the same each time.
  std::sort(files.begin(), files.end());
  // The reply is not needed, since bootstrap logs failures itself and also turns down disabled
  // labels.
  for (const auto& file : files) bootstrap(file);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> initial;
  bool boot = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--boot") boot = true;
    else if (arg == "--bootstrap" && i + 1 < argc) initial.push_back(argv[++i]);
    else {
      std::fprintf(stderr, "usage: velloran-launchd [--boot] [--bootstrap <plist>]...\n");
      return 64;
    }
  }
  // With an empty root the paths above would be the machine's own system paths.
  if (kRoot.empty()) {
    std::fprintf(stderr, "velloran-launchd: refusing to run without a system root\n");
    return 78;
  }
  // One instance per system root.
  if (const int probe = velloran::test::connectUnixSocket(kControlPath); probe >= 0) {
    ::close(probe);
    // An answered connection means another instance is listening. A socket file left by an ended
    // run refuses it and is unlinked before the bind below.
    std::fprintf(stderr, "velloran-launchd: already running\n");
    return 75;
  }
  sigset_t set;
  sigemptyset(&set);
  // Blocked signals wait for the signalfd, so poll sees them like any other input and no handler
  // can interrupt a job's start or stop.
  for (int sig : {SIGCHLD, SIGTERM, SIGINT}) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);

  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(kControlPath).parent_path(), ec);
  ::unlink(kControlPath.c_str());
  const int control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (velloran::test::bindUnixSocket(control, kControlPath) != 0 || ::listen(control, 16) != 0) {
    std::fprintf(stderr, "velloran-launchd: control socket: %s\n", std::strerror(errno));
    return 71;
  }
  ::chmod(kControlPath.c_str(), 0600);
  // Must come before the first bootstrap, which checks this set.
  loadDisabled();
  log("launchd started pid=" + std::to_string(::getpid()));
  if (boot) bootAll();
  for (const auto& plist : initial) bootstrap(plist);
  std::printf("ready\n");
  // Standard output to a pipe is buffered, so without the flush a program waiting for "ready"
  // would not see it.
  std::fflush(stdout);

  for (;;) {
    // Built anew each round, because jobs, pids and throttle times change. owners runs parallel to
    // fds; the first two places belong to the control socket and the signals.
    std::vector<pollfd> fds = {{control, POLLIN, 0}, {signals, POLLIN, 0}};
    std::vector<Job*> owners = {nullptr, nullptr};
    int timeout = -1;
    const auto now = Clock::now();
    for (auto& job : jobs) {
      // A running job accepts its own connections; watching its sockets here as well would wake
      // the loop for each one waiting.
      if (job.pid != 0 || disabled.count(job.label)) continue;
      const auto allowed = job.lastStart + std::chrono::seconds(job.throttleSeconds);
      // The first start is never delayed, as lastStart holds no real time until then.
      if (job.runs > 0 && now < allowed) {
        // With a 10-second interval and a start 4 seconds ago the wait is 6001 ms. The added
        // millisecond makes up for the fraction that duration_cast cuts off, so poll does not wake
        // too early.
        const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(allowed - now).count()) + 1;
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
        continue;
      }
      for (const auto& socket : job.sockets) {
        fds.push_back({socket.fd, POLLIN, 0});
        owners.push_back(&job);
      }
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return 70;
    }
    // Signals come first, so a stop request wins over starting more jobs in the same round.
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD) {
        log("launchd stopping on signal " + std::to_string(info.ssi_signo));
        for (auto& job : jobs) {
          stopJob(job);
          closeSockets(job);
        }
        ::close(control);
        ::unlink(kControlPath.c_str());
        return 0;
      }
      reapChildren();
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      // A job with two ready sockets appears twice; the first spawnJob sets pid, so the second
      // entry is skipped.
      if ((fds[i].revents & POLLIN) && owners[i]->pid == 0) spawnJob(*owners[i]);
    }
    // Served last, because bootstrap and bootout change the jobs vector and would leave the
    // pointers in owners stale.
    if (fds[0].revents & POLLIN) serveControl(control);
  }
}

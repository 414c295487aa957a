/*
 * Installs a launchd daemon with its bundle as root, and removes it again. Installation quiets any
 * running service, rebuilds the bundle from the staging folder, writes the property list,
 * directories and logs, and only then sets owners and modes, signs the bundle and bootstraps the
 * job. Steps that must succeed hand back an optional error, and the first one set ends the
 * installation without rolling back what is already done. One group id from the environment feeds
 * both the socket entry in the property list and the ownership of directories and logs.
 */
#include "service_install.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "service_protocol.h"

extern char** environ;

namespace velloran::service {

namespace {

using Paths = VelloranServicePaths;
namespace fs = std::filesystem;

// The number is a parameter rather than errno read here, because posix_spawn returns its error
// directly and cleanup calls may overwrite errno before the message is built.
ServiceError posixError(int number, const std::string& what) {
  return ServiceError{kPosixErrorDomain, number, what + ": " + std::strerror(number)};
}

ServiceError fsError(const std::error_code& ec, const std::string& what) {
  return ServiceError{kPosixErrorDomain, ec.value(), what + ": " + ec.message()};
}

// The exit status of the tool, or the error that kept it from starting.
struct Spawned {
  // Filled exactly when error is empty, which is why runAndRequireSuccess may dereference it after
  // testing only error.
  std::optional<int> status;
  std::optional<ServiceError> error;
};

Spawned spawnAndWait(const std::string& tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // posix_spawn wants mutable, null-terminated pointers. They point into argv's strings, so argv
  // must not change once this list is built.
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // The programs speak only through their one failure line: the tools' own output is dropped.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The tool's path is used as given, with no PATH search, and the child inherits this process's
  // environment.
  const int rc = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {std::nullopt, posixError(rc, "cannot start " + tool)};
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR just waits again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {std::nullopt, posixError(errno, "cannot wait for " + tool)};
  }
  if (WIFEXITED(status)) {
    // posix_spawn reports a failed exec as exit status 127 on some systems.
    return {WEXITSTATUS(status), std::nullopt};
  }
  // Death by signal follows the shell convention: signal 9 gives 137. The result is never 0, so it
  // counts as a failure.
  return {128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0), std::nullopt};
}

std::optional<std::uint32_t> unsignedFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text(value);
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be a number that fits: "501" gives 501, while "501x", " 501", "-1" and
  // "4294967296" give none, and callers then try their next variable.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat sees the entry itself, so a dangling symbolic link still counts as existing and can be
  // removed.
  return ::lstat(path.c_str(), &st) == 0;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Directories usually carry execute bits too, hence the regular file test. Links are followed
  // here, and one execute bit of the three is enough.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

ToolResult removeTree(const std::string& path) {
  if (!exists(path)) return std::nullopt;
  std::error_code ec;
  // A symbolic link, at the path or inside the tree, is removed as a link; its target is left
  // alone.
  fs::remove_all(path, ec);
  if (ec) return fsError(ec, "cannot remove " + path);
  return std::nullopt;
}

// An empty file in place of whatever stood there. The entry is removed first and the new file
// created exclusively, so a planted symbolic link is never followed by the ownership steps.
void createEmptyFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  // Failure is not reported here. A log that is still absent surfaces later, when install runs
  // chown over the log paths and requires success.
  if (fd >= 0) ::close(fd);
}

// Records the uid of the user the service is installed for; without one, only root may send
// commands, so an older record goes.
ToolResult recordInstallingUser() {
  const std::optional<std::uint32_t> uid = installingUserID();
  if (!uid) {
    ::unlink(Paths::installedUserRecordPath);
    return std::nullopt;
  }
  return writeFileAtomically(Paths::installedUserRecordPath, std::to_string(*uid) + "\n");
}

std::string joinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  // Each argument brings its own leading space, so the result can follow the tool name directly in
  // an error message. It is not quoted and serves for display only.
  for (const auto& arg : arguments) text += " " + arg;
  return text;
}

}  // namespace

// Meant for steps that may fail in normal use, such as booting out a job that was never loaded.
void run(const std::string& tool, const std::vector<std::string>& arguments) {
  spawnAndWait(tool, arguments);
}

ToolResult runAndRequireSuccess(const std::string& tool, const std::vector<std::string>& arguments) {
  const Spawned spawned = spawnAndWait(tool, arguments);
  if (spawned.error) return spawned.error;
  if (*spawned.status != 0)
    return ServiceError{kInstallErrorDomain, *spawned.status, tool + joinArguments(arguments) + " failed"};
  return std::nullopt;
}

ToolResult rejectSymlink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return ServiceError{kInstallErrorDomain, 3, "refusing symlink service path: " + path};
  return std::nullopt;
}

ToolResult createServiceDirectory(const std::string& path) {
  if (auto error = rejectSymlink(path)) return error;
  std::error_code ec;
  // create_directories accepts a link to a directory as already present, so it cannot replace the
  // link checks. The second check catches a link that appeared after the first.
  fs::create_directories(path, ec);
  if (ec) return fsError(ec, "cannot create directory " + path);
  return rejectSymlink(path);
}

std::uint32_t runtimeGroupID() {
  for (const char* name : {"VELLORAN_SERVICE_GID", "SUDO_GID"}) {
    // A malformed first variable does not end the search; the next name is still tried.
    if (auto gid = unsignedFromEnvironment(name)) return *gid;
  }
  return 20;
}

std::string runtimeGroupName(std::uint32_t gid) {
  const group* entry = ::getgrgid(static_cast<gid_t>(gid));
  if (entry == nullptr || entry->gr_name == nullptr || *entry->gr_name == '\0') return "staff";
  // The entry lives in storage that a later group lookup may overwrite, so the name is returned as
  // a copy.
  return entry->gr_name;
}

std::optional<std::uint32_t> installingUserID() {
  for (const char* name : {"VELLORAN_SERVICE_UID", "SUDO_UID"}) {
    // (uid_t)-1 means "no user" to the system calls; never record it.
    if (auto uid = unsignedFromEnvironment(name); uid && *uid != UINT32_MAX) return *uid;
  }
  return std::nullopt;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Each input character is visited once, so the ampersand of an inserted entity is not escaped
    // again. Quotes can stay, since the writer puts text between tags and not into attributes.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

constexpr char kPlistHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";
constexpr char kPlistTail[] = "</dict>\n</plist>";

// Builds the document by appending to text, which already starts with the head. Callers keep the
// structure valid: each key needs a value after it, and arrays and dicts are opened and closed by
// hand through line, which does not escape its content.
struct PlistWriter {
  std::string text = kPlistHead;
  void line(int indent, const std::string& content) { text += std::string(indent, ' ') + content + "\n"; }
  void key(int indent, const std::string& k) { line(indent, "<key>" + xmlEscape(k) + "</key>"); }
  void string(int indent, const std::string& v) { line(indent, "<string>" + xmlEscape(v) + "</string>"); }
  void integer(int indent, long long v) { line(indent, "<integer>" + std::to_string(v) + "</integer>"); }
  std::string finish() { return text + kPlistTail; }
};

}  // namespace

std::string infoPlistText() {
  PlistWriter w;
  const std::pair<const char*, const char*> entries[] = {
      {"CFBundleName", "Velloran Service"},
      {"CFBundleDisplayName", "Velloran Service"},
      {"CFBundleIdentifier", Paths::bundleIdentifier},
      {"CFBundleExecutable", "velloran-service"},
      {"CFBundleIconFile", "AppIcon"},
      {"CFBundlePackageType", "XPC!"},
      {"CFBundleInfoDictionaryVersion", "6.0"},
  };
  for (const auto& [key, value] : entries) {
    w.key(2, key);
    w.string(2, value);
  }
  return w.finish();
}

std::string launchDaemonPlistText(const std::string& groupName, std::uint32_t gid) {
  PlistWriter w;
  w.key(2, "Label");
  w.string(2, Paths::serviceLabel);
  w.key(2, "AssociatedBundleIdentifiers");
  w.line(2, "<array>");
  w.string(4, Paths::associatedBundleIdentifier);
  w.line(2, "</array>");
  w.key(2, "ProgramArguments");
  w.line(2, "<array>");
  w.string(4, Paths::targetBinaryPath);
  w.line(2, "</array>");
  w.key(2, "GroupName");
  w.string(2, groupName);
  w.key(2, "ThrottleInterval");
  // Lets launchd start the job again after one second instead of its default of ten.
  w.integer(2, 1);
  // launchd creates this socket itself and hands it to the job, which asks for it by the key
  // below. Owner, group and mode therefore have to be stated here.
  w.key(2, "Sockets");
  w.line(2, "<dict>");
  w.key(4, Paths::serviceSocketName);
  w.line(4, "<dict>");
  w.key(6, "SockType");
  w.string(6, "stream");
  w.key(6, "SockPathName");
  w.string(6, Paths::socketPath);
  w.key(6, "SockPathOwner");
  w.integer(6, 0);
  w.key(6, "SockPathGroup");
  w.integer(6, gid);
  w.key(6, "SockPathMode");
  // Property list integers are decimal, so the mode is written as 432, which is octal 660 (6*64 +
  // 6*8): read and write for owner and group, nothing for others.
  w.integer(6, 432);
  w.line(4, "</dict>");
  w.line(2, "</dict>");
  w.key(2, "StandardOutPath");
  w.string(2, Paths::serviceStdoutLogPath);
  w.key(2, "StandardErrorPath");
  w.string(2, Paths::serviceStderrLogPath);
  return w.finish();
}

ToolResult writeFileAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays within one file system and
  // readers see either the old content or the new.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return posixError(errno, "cannot write " + path);
  // Takes the number as an argument so that errno is read before close and unlink can change it.
  const auto failWith = [&](int number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return posixError(number, "cannot write " + path);
  };
  // mkstemp creates the file with mode 0600; this opens it for reading by others before it gets
  // its final name.
  if (::fchmod(fd, 0644) != 0) return failWith(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is reported as EIO, since retrying could loop forever.
    if (n <= 0) return failWith(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that a crash does not leave the final name on a file whose
  // content never reached the disk.
  if (::fsync(fd) != 0) return failWith(errno);
  // failWith would close the descriptor a second time, so from here on the cleanup is written out.
  if (::close(fd) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    return posixError(number, "cannot write " + path);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    return posixError(number, "cannot write " + path);
  }
  return std::nullopt;
}

ToolResult install(const std::string& programPath) {
  if (::geteuid() != 0) return ServiceError{kInstallErrorDomain, 1, "installer must run as root"};

  // The service program and icon are looked up beside the installer:
  // "/a/b/velloran-service-install" leads to "/a/b/velloran-service".
  const fs::path sourceDirectory = fs::path(programPath).parent_path();
  const std::string sourceExecutable = (sourceDirectory / "velloran-service").string();
  const std::string sourceIcon = (sourceDirectory / "AppIcon.icns").string();
  // Tested before anything is stopped or deleted, so a missing program leaves an existing
  // installation as it was.
  if (!isExecutableFile(sourceExecutable))
    return ServiceError{kInstallErrorDomain, 2, "velloran-service binary not found"};

  // Sent before bootout, because the request needs a service that still answers on its socket.
  sendStopCoreIfAvailable(Paths::socketPath);
  sendStopCoreIfAvailable(Paths::legacySocketPath);
  run(ServiceTools::launchctl, {"bootout", "system", Paths::plistPath});
  // launchd remembers the disabled state, so the enable step near the end must come before
  // bootstrap.
  run(ServiceTools::launchctl, {"disable", std::string("system/") + Paths::serviceLabel});
  ::unlink(Paths::socketPath);

  // Removing the whole bundle keeps files of an earlier installation from ending up in the newly
  // signed one.
  if (auto error = removeTree(Paths::bundlePath)) return error;
  for (const char* dir : {Paths::macosPath, Paths::resourcesPath}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fsError(ec, std::string("cannot create directory ") + dir);
  }
  if (exists(Paths::targetBinaryPath)) {
    std::error_code ec;
    fs::remove(Paths::targetBinaryPath, ec);
    if (ec) return fsError(ec, std::string("cannot remove ") + Paths::targetBinaryPath);
  }
  if (auto error = runAndRequireSuccess(ServiceTools::cp, {"-f", sourceExecutable, Paths::targetBinaryPath}))
    return error;
  // The icon is optional, but once present its copy must succeed.
  if (exists(sourceIcon)) {
    if (auto error = runAndRequireSuccess(ServiceTools::cp, {"-f", sourceIcon, Paths::targetIconPath}))
      return error;
  }
  if (auto error = writeFileAtomically(std::string(Paths::contentsPath) + "/Info.plist", infoPlistText()))
    return error;
  {
    const std::string daemons = fs::path(Paths::plistPath).parent_path().string();
    std::error_code ec;
    fs::create_directories(daemons, ec);
    if (ec) return fsError(ec, "cannot create directory " + daemons);
  }
  // These directories are given new owners and modes below, so a link standing in place of one
  // ends the installation here.
  for (const char* dir : {Paths::appSupportRoot, Paths::serviceStateDirectory, Paths::serviceLogDirectory}) {
    if (auto error = createServiceDirectory(dir)) return error;
  }

  const std::uint32_t gid = runtimeGroupID();
  const std::string groupName = runtimeGroupName(gid);
  if (auto error = recordInstallingUser()) return error;
  if (auto error = writeFileAtomically(Paths::plistPath, launchDaemonPlistText(groupName, gid))) return error;

  const std::vector<std::string> logs = {Paths::serviceLogPath, Paths::singboxLogPath, Paths::serviceStdoutLogPath,
                                         Paths::serviceStderrLogPath};
  for (const auto& log : logs) createEmptyFile(log);

  const std::string rootOwner = std::string("root:") + Paths::rootGroupName;
  const std::string runtimeOwner = "root:" + groupName;
  const std::string label = std::string("system/") + Paths::serviceLabel;
  // Mode or owner first, then all the log paths, so a single call of each tool covers the four
  // files.
  std::vector<std::string> chownLogs{runtimeOwner};
  chownLogs.insert(chownLogs.end(), logs.begin(), logs.end());
  std::vector<std::string> chmodLogs{"640"};
  chmodLogs.insert(chmodLogs.end(), logs.begin(), logs.end());

  // The order matters. Signing follows the copying and the bundle's mode and owner changes,
  // because altering signed content would invalidate the signature. launchd insists on a
  // root-owned property list that others cannot write, so its mode and owner are set before
  // bootstrap.
  const std::pair<const char*, std::vector<std::string>> steps[] = {
      {ServiceTools::chmod, {"544", Paths::targetBinaryPath}},
      {ServiceTools::chown, {rootOwner, Paths::targetBinaryPath}},
      {ServiceTools::chmod, {"755", Paths::bundlePath}},
      {ServiceTools::chown, {"-R", rootOwner, Paths::bundlePath}},
      {ServiceTools::codesign, {"--force", "--sign", "-", Paths::bundlePath}},
      {ServiceTools::chmod, {"644", Paths::plistPath}},
      {ServiceTools::chown, {rootOwner, Paths::plistPath}},
      {ServiceTools::chmod, {"750", Paths::appSupportRoot}},
      {ServiceTools::chmod, {"750", Paths::serviceStateDirectory}},
      {ServiceTools::chmod, {"750", Paths::serviceLogDirectory}},
      {ServiceTools::chown, {runtimeOwner, Paths::appSupportRoot}},
      {ServiceTools::chown, {runtimeOwner, Paths::serviceStateDirectory}},
      {ServiceTools::chown, {runtimeOwner, Paths::serviceLogDirectory}},
      {ServiceTools::chown, chownLogs},
      {ServiceTools::chmod, chmodLogs},
      {ServiceTools::launchctl, {"enable", label}},
      {ServiceTools::launchctl, {"bootstrap", "system", Paths::plistPath}},
  };
  for (const auto& [tool, arguments] : steps) {
    // A failure skips everything after it, so a bundle that could not be signed is never
    // bootstrapped.
    if (auto error = runAndRequireSuccess(tool, arguments)) return error;
  }
  return std::nullopt;
}

ToolResult uninstall() {
  if (::geteuid() != 0) return ServiceError{kUninstallErrorDomain, 1, "uninstaller must run as root"};
  sendStopCoreIfAvailable(Paths::socketPath);
  sendStopCoreIfAvailable(Paths::legacySocketPath);
  // bootout finds the job through its property list, so the file is deleted only afterwards.
  run(ServiceTools::launchctl, {"bootout", "system", Paths::plistPath});
  run(ServiceTools::launchctl, {"disable", std::string("system/") + Paths::serviceLabel});
  if (exists(Paths::plistPath)) {
    std::error_code ec;
    fs::remove(Paths::plistPath, ec);
    if (ec) return fsError(ec, std::string("cannot remove ") + Paths::plistPath);
  }
  if (auto error = removeTree(Paths::bundlePath)) return error;
  for (const char* dir : {Paths::serviceStateDirectory, Paths::serviceLogDirectory, Paths::appSupportRoot,
                          Paths::legacyRuntimeDirectory}) {
    // Errors are dropped here: leftover state or logs do not fail the removal, whereas a property
    // list or bundle that cannot be deleted does.
    removeTree(dir);
  }
  return std::nullopt;
}

}  // namespace velloran::service

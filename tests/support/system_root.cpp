/*
 * Swaps the shared folders under the system root for empty ones, by bind mounts where the process
 * may make them and by deleting their contents otherwise. reset() first undoes the previous round
 * through release(), which the destructor also calls.
 */
#include "system_root.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include "velloran_build_settings.h"

namespace velloran::test {

namespace {

const char* const kIsolated[] = {"Library", "var", "tmp"};

bool enterPrivateNamespace() {
  // Tried once per process; a failure is remembered too, and later resets then go straight to the
  // in-place path.
  static const bool entered = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Private propagation keeps the later bind mounts from spreading to the namespace the process
    // came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return entered;
}

}  // namespace

QString IsolatedSystemRoot::root() { return QString::fromUtf8(velloran::build::kSystemRoot); }

IsolatedSystemRoot::~IsolatedSystemRoot() { release(); }

void IsolatedSystemRoot::release() {
  if (bound_) {
    for (const char* name : kIsolated) {
      const QByteArray target = (root() + "/" + name).toLocal8Bit();
      ::umount2(target.constData(), MNT_DETACH);
    }
    bound_ = false;
  }
  // Must follow the unmounting, since these folders are what the mounts show.
  for (const QString& dir : backing_) QDir(dir).removeRecursively();
  backing_.clear();
}

QString IsolatedSystemRoot::reset() {
  // Both paths work directly below the root, so "/" would hit the machine's own /var and /tmp.
  if (root().isEmpty() || root() == "/") return "the build has no separate system root";
  release();
  if (enterPrivateNamespace()) {
    for (const char* name : kIsolated) {
      const QString target = root() + "/" + name;
      if (!QDir().mkpath(target)) return "cannot create " + target;
      QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/velloran-sysroot-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) return QString("mkdtemp: ") + std::strerror(errno);
      // Recorded before mounting, so release() removes the folder even if the mount fails. mkdtemp
      // creates it with mode 0700, which the chmod opens to other users.
      backing_ << QString::fromLocal8Bit(pattern);
      ::chmod(pattern.constData(), 0755);
      if (::mount(pattern.constData(), target.toLocal8Bit().constData(), nullptr, MS_BIND, nullptr) != 0)
        return "bind mount over " + target + ": " + std::strerror(errno);
      bound_ = true;
    }
    return {};
  }
  for (const char* name : kIsolated) {
    QDir dir(root() + "/" + name);
    dir.removeRecursively();
    if (!QDir().mkpath(dir.path())) return "cannot create " + dir.path();
  }
  return {};
}

}  // namespace velloran::test

#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace velloran {

// Opens links outside the app. Production asks the desktop; tests install a recording fake.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;

  // Whether some installed application handles the link.
  virtual QCoro::Task<bool> canOpen(QUrl url) = 0;
  // Opens the link in an external application; answers whether the system opened it.
  virtual QCoro::Task<bool> openExternal(QUrl url) = 0;

  // The installed launcher, else the desktop's. Builds with the test driver record instead
  // when VELLORAN_TEST_URL_LOG names a file (UrlLogLauncher).
  static UrlLauncher &instance();
  static void setInstance(UrlLauncher *launcher);  // nullptr restores the default
};

// Appends every opened link to a file, one fully encoded URL a line, and opens nothing: the
// end-to-end tests and the demo see what a tap would have opened. Every link counts as openable.
class UrlLogLauncher final : public UrlLauncher {
 public:
  explicit UrlLogLauncher(QString path) : path_(std::move(path)) {}
  QCoro::Task<bool> canOpen(QUrl url) override;
  QCoro::Task<bool> openExternal(QUrl url) override;
  const QString &path() const { return path_; }

 private:
  QString path_;
};

// The desktop's launcher. Web and mail links always have a handler (the browser, the mail
// client); for any other scheme the Linux build asks xdg-mime for the scheme's default handler
// first, since the desktop's opener reports success even when nothing handles the link.
class DesktopUrlLauncher final : public UrlLauncher {
 public:
  explicit DesktopUrlLauncher(QString xdgMimeProgram = QStringLiteral("xdg-mime"), int queryTimeoutMs = 3000);
  QCoro::Task<bool> canOpen(QUrl url) override;
  QCoro::Task<bool> openExternal(QUrl url) override;

 private:
  QString xdgMime_;
  int queryTimeoutMs_;
};

class ScopedUrlLauncher {
 public:
  explicit ScopedUrlLauncher(UrlLauncher &launcher) { UrlLauncher::setInstance(&launcher); }
  ~ScopedUrlLauncher() { UrlLauncher::setInstance(nullptr); }
  ScopedUrlLauncher(const ScopedUrlLauncher &) = delete;
  ScopedUrlLauncher &operator=(const ScopedUrlLauncher &) = delete;
};

}  // namespace velloran

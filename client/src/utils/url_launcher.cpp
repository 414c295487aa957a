/*
 * Chooses the launcher in force and, for the desktop one, decides whether a link may go to the
 * system opener. openExternal() asks canOpen() first, so a refused link never reaches
 * QDesktopServices. canOpen() answers invalid, web and mail links at once; where the query program
 * is used, it awaits one Completion that the process's signals and a deadline both feed. The
 * recorder appends links to its file instead.
 */
#include "utils/url_launcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include "utils/async.h"
#include "utils/clock.h"

#include <memory>

namespace velloran {
namespace {

// Not owned: an installed launcher must stay alive until another one or nullptr replaces it.
UrlLauncher *g_launcher = nullptr;

bool isWebScheme(const QString &scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

}  // namespace

UrlLauncher &UrlLauncher::instance() {
  if (g_launcher) return *g_launcher;
#ifdef VELLORAN_TEST_DRIVER
  const QString log = qEnvironmentVariable("VELLORAN_TEST_URL_LOG");
  if (!log.isEmpty()) {
    static std::unique_ptr<UrlLogLauncher> recorder;
    if (!recorder || recorder->path() != log) recorder = std::make_unique<UrlLogLauncher>(log);
    return *recorder;
  }
#endif
  static DesktopUrlLauncher desktop;
  return desktop;
}

void UrlLauncher::setInstance(UrlLauncher *launcher) { g_launcher = launcher; }

DesktopUrlLauncher::DesktopUrlLauncher(QString xdgMimeProgram, int queryTimeoutMs)
    : xdgMime_(std::move(xdgMimeProgram)), queryTimeoutMs_(queryTimeoutMs) {}

QCoro::Task<bool> DesktopUrlLauncher::canOpen(QUrl url) {
  if (!url.isValid()) co_return false;
  const QString scheme = url.scheme().toLower();
  static const QRegularExpression schemeRule(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
  if (!schemeRule.match(scheme).hasMatch()) co_return false;
  if (isWebScheme(scheme)) co_return true;
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
  // The system opener itself reports a missing handler there.
  co_return true;
#else
  // Own wait on the process signals: one completion for finish, failure to start and the deadline.
  std::shared_ptr<QProcess> process(new QProcess(), [](QProcess *p) {
    // The handlers go first, so none of them runs while the process waits for its deferred
    // deletion.
    p->disconnect();
    p->deleteLater();
  });
  auto done = std::make_shared<Completion<bool>>();
  // Resumed from the event loop, never from inside the process's own signal emission.
  auto completeLater = [done](bool value) {
    QTimer::singleShot(0, [done, value] { done->complete(value); });
  };
  QObject::connect(process.get(), &QProcess::finished,
                   [completeLater, p = process.get()](int code, QProcess::ExitStatus status) {
                     // A normal exit with code 0 but blank output still means that no handler is
                     // set.
                     completeLater(status == QProcess::NormalExit && code == 0 &&
                                   !p->readAllStandardOutput().trimmed().isEmpty());
                   });
  // QProcess does not emit finished for a program that never started; without this the wait would
  // last until the deadline.
  QObject::connect(process.get(), &QProcess::errorOccurred, [completeLater](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) completeLater(false);
  });
  Clock &clock = Clock::instance();
  const auto timer = clock.schedule(queryTimeoutMs_, [done, process] {
    process->kill();
    done->complete(false);
  });
  QStringList arguments;
  arguments << QStringLiteral("query") << QStringLiteral("default") << QStringLiteral("x-scheme-handler/") + scheme;
  // Handlers and deadline are in place before the start, which can itself report a failure.
  process->start(xdgMime_, arguments, QIODevice::ReadOnly);
  const bool handled = co_await *done;
  clock.cancel(timer);
  // After a deadline the process may still be running: its late signals are cut off before the
  // kill, and the wait for its end blocks for at most one second.
  process->disconnect();
  if (process->state() != QProcess::NotRunning) {
    process->kill();
    process->waitForFinished(1000);
  }
  co_return handled;
#endif
}

QCoro::Task<bool> UrlLogLauncher::canOpen(QUrl) { co_return true; }

QCoro::Task<bool> UrlLogLauncher::openExternal(QUrl url) {
  QFile file(path_);
  if (!file.open(QIODevice::Append | QIODevice::Text)) co_return false;
  file.write(url.toEncoded() + '\n');
  co_return file.flush();
}

QCoro::Task<bool> DesktopUrlLauncher::openExternal(QUrl url) {
  const bool handled = co_await canOpen(url);
  if (!handled) co_return false;
  co_return QDesktopServices::openUrl(url);
}

}  // namespace velloran

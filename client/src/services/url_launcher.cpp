/*
 * Opens links through the desktop after checking that something can handle them. openExternal
 * calls QDesktopServices only when canOpen says yes; canOpen checks the scheme, accepts web
 * schemes at once and, outside macOS and Windows, asks the xdg-mime program for a default handler.
 */
#include "services/url_launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>

#include <qcoro/qcoroprocess.h>

namespace velloran {
namespace {

UrlLauncher *g_launcher = nullptr;

bool isWebScheme(const QString &scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

}  // namespace

UrlLauncher &UrlLauncher::instance() {
  if (g_launcher) return *g_launcher;
  static DesktopUrlLauncher desktop;
  return desktop;
}

void UrlLauncher::setInstance(UrlLauncher *launcher) { g_launcher = launcher; }

DesktopUrlLauncher::DesktopUrlLauncher(QString xdgMimeProgram, int queryTimeoutMs)
    : xdgMime_(std::move(xdgMimeProgram)), queryTimeoutMs_(queryTimeoutMs) {}

QCoro::Task<bool> DesktopUrlLauncher::canOpen(QUrl url) {
  if (!url.isValid()) co_return false;
  const QString scheme = url.scheme().toLower();
  // The scheme becomes part of a program argument below, so only plain scheme characters pass; an
  // empty scheme fails too.
  static const QRegularExpression schemeRule(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
  if (!schemeRule.match(scheme).hasMatch()) co_return false;
  if (isWebScheme(scheme)) co_return true;
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
  // The system opener itself reports a missing handler there.
  co_return true;
#else
  QProcess process;
  auto coro = qCoro(process);
  const QStringList arguments{QStringLiteral("query"), QStringLiteral("default"),
                              QStringLiteral("x-scheme-handler/") + scheme};
  const bool started = co_await coro.start(xdgMime_, arguments, QIODevice::ReadOnly);
  if (!started) co_return false;
  const bool finished = co_await coro.waitForFinished(queryTimeoutMs_);
  if (!finished) {
    process.kill();
    // Gives the killed process up to a second to end, so that the local QProcess is not destroyed
    // while it still runs.
    co_await coro.waitForFinished(1000);
    co_return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return false;
  // A zero exit code alone is not enough: empty output names no handler.
  co_return !process.readAllStandardOutput().trimmed().isEmpty();
#endif
}

QCoro::Task<bool> DesktopUrlLauncher::openExternal(QUrl url) {
  if (!co_await canOpen(url)) co_return false;
  co_return QDesktopServices::openUrl(url);
}

}  // namespace velloran

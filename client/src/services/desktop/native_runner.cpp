/*
 * Gives the app one process-wide native runner: the installed override, else a Qt runner created
 * on first need. The override pointer is not owned, so its object must outlive its installation.
 */
#include "services/desktop/native_runner.h"

#include <QUrl>

#include "utils/url_launcher.h"

namespace velloran {
namespace {
NativeRunner *g_runner = nullptr;
}

NativeRunner &NativeRunner::instance() {
  if (g_runner) return *g_runner;
  static QtNativeRunner qtRunner;
  return qtRunner;
}

void NativeRunner::setInstance(NativeRunner *runner) { g_runner = runner; }

QCoro::Task<bool> NativeRunner::prepareQuit() {
  // The copy in the coroutine frame keeps the callable alive if the handler is replaced during the
  // await.
  auto handler = prepareQuit_;
  if (!handler) co_return true;
  co_return co_await handler();
}

QCoro::Task<bool> QtNativeRunner::preloadAuthenticatedWidget(QString, Json) { co_return true; }

QCoro::Task<bool> QtNativeRunner::openAuthenticatedWidget(QString widgetUrl, Json) {
  UrlLauncher &launcher = launcher_ ? *launcher_ : UrlLauncher::instance();
  const QUrl url(widgetUrl);
  const bool opened = co_await launcher.openExternal(url);
  co_return opened;
}

QCoro::Task<> QtNativeRunner::closeAuthenticatedWidget() { co_return; }

QCoro::Task<bool> QtNativeRunner::requestQuit() { co_return false; }

}  // namespace velloran

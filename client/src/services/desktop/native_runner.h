#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "utils/json.h"

namespace velloran {

class UrlLauncher;

// A failure the native side answered with an error code (e.g. "identity_sync_failed").
class NativeChannelError : public std::runtime_error {
 public:
  NativeChannelError(QString code, const std::string &message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const QString &code() const { return code_; }

 private:
  QString code_;
};

// The app's native host: the lifecycle channel (quit) and the support-chat window channel.
class NativeRunner {
 public:
  virtual ~NativeRunner() = default;

  // Chat channel. Only an answer of true counts as success / opened.
  virtual QCoro::Task<bool> preloadAuthenticatedWidget(QString widgetUrl, Json identity) = 0;
  virtual QCoro::Task<bool> openAuthenticatedWidget(QString widgetUrl, Json identity) = 0;
  virtual QCoro::Task<> closeAuthenticatedWidget() = 0;

  // Lifecycle channel. requestQuit answers whether the runner takes over the quit; when it does,
  // it calls prepareQuit, which answers whether quitting may go on.
  virtual QCoro::Task<bool> requestQuit() = 0;
  void setPrepareQuitHandler(std::function<QCoro::Task<bool>()> handler) { prepareQuit_ = std::move(handler); }
  QCoro::Task<bool> prepareQuit();

  static NativeRunner &instance();
  static void setInstance(NativeRunner *runner);  // nullptr restores the Qt runner

 private:
  std::function<QCoro::Task<bool>()> prepareQuit_;
};

// The runner of the Qt build: no native chat window, so the chat page opens in the browser
// (preload and close succeed at once); it declines requestQuit, so the app quits directly.
class QtNativeRunner final : public NativeRunner {
 public:
  explicit QtNativeRunner(UrlLauncher *launcher = nullptr) : launcher_(launcher) {}
  QCoro::Task<bool> preloadAuthenticatedWidget(QString widgetUrl, Json identity) override;
  QCoro::Task<bool> openAuthenticatedWidget(QString widgetUrl, Json identity) override;
  QCoro::Task<> closeAuthenticatedWidget() override;
  QCoro::Task<bool> requestQuit() override;

 private:
  UrlLauncher *launcher_;
};

class ScopedNativeRunner {
 public:
  explicit ScopedNativeRunner(NativeRunner &runner) { NativeRunner::setInstance(&runner); }
  ~ScopedNativeRunner() { NativeRunner::setInstance(nullptr); }
  ScopedNativeRunner(const ScopedNativeRunner &) = delete;
  ScopedNativeRunner &operator=(const ScopedNativeRunner &) = delete;
};

}  // namespace velloran

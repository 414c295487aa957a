#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "utils/async.h"

namespace velloran::net {

// True in builds that must never reach past 127.0.0.0/8 (the test builds).
bool loopbackOnlyBuild();
// "localhost" or a loopback address literal (a name is never looked up).
bool isLoopbackHostName(const QString &host);
// Loopback addresses always; any address unless this is a loopback-only build.
bool addressAllowed(const QHostAddress &address);

// Waits, on real time, for the first of several signals or a deadline. Single use. The
// waiter resumes on a later event-loop turn, never inside the signal of an object it may
// destroy next.
class EventWait {
 public:
  explicit EventWait(qint64 timeoutMs);
  ~EventWait();
  EventWait(const EventWait &) = delete;
  EventWait &operator=(const EventWait &) = delete;

  // code must be greater than 0; 0 means the deadline passed.
  template <typename Sender, typename Signal>
  void on(Sender *sender, Signal signal, int code) {
    auto done = done_;
    QObject::connect(sender, signal, context_.get(), [done, code] { completeLater(done, code); });
  }
  QCoro::Task<int> wait();

 private:
  static void completeLater(const std::shared_ptr<Completion<int>> &done, int code);
  std::shared_ptr<Completion<int>> done_;
  std::unique_ptr<QObject> context_;
};

// The addresses of host within timeoutMs (an address literal at once), without those a
// loopback-only build refuses (there only "localhost" is looked up). Empty on any failure.
QCoro::Task<QList<QHostAddress>> resolveHost(QString host, qint64 timeoutMs);

// Opens a TCP connection to host:port, not through any proxy, and closes it at once.
// Whole milliseconds taken, resolution included, or nothing when it fails or limitMs passes.
QCoro::Task<std::optional<qint64>> tcpConnectTime(QString host, int port, qint64 limitMs);

}  // namespace velloran::net

#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>

class QSocketNotifier;

namespace velloran {

// Delivers POSIX signals as events on the event loop: the handler only writes the signal
// number into a pipe, and a socket notifier reads it on the loop. One watch per process.
class ExitSignalWatch : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(int signal)>;

  // Subscribes to the signals in the order given (SIGINT, then SIGTERM). Returns false when
  // the pipe or a handler could not be set up (or a watch already exists).
  static bool install(std::initializer_list<int> signalNumbers, Handler handler);
  static ExitSignalWatch *instance();

 private:
  ExitSignalWatch(int readFd, Handler handler);
  void drain();

  int readFd_;
  Handler handler_;
  QSocketNotifier *notifier_;
};

}  // namespace velloran

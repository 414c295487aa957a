#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class QLocalSocket;
class QQuickItem;
class QQuickWindow;
class QTimer;

namespace velloran {

// Test builds only: lets an end-to-end test drive the real window. When VELLORAN_TEST_DRIVER
// names a local socket (a test's QLocalServer), the client connects to it and obeys one command
// per line, answering each with one line, "ok[ value]" or "error <text>", in order:
//
//   pid                                  the client's process id
//   wait <ms> <name>                     until an item with that objectName is visible
//   gone <ms> <name>                     until no such item is visible
//   settle <ms> <name>                   until it is visible and its place and opacity on
//                                        the window stopped changing (animations ended)
//   show <ms> <name>                     settle, after scrolling its list to bring it in view
//   waitprop <ms> <name> <path> <value>  until the item's property (a.b.c) reads value
//   get <name> <path>                    the property's value
//   names <ms> <prefix>                  until some item whose objectName starts with prefix
//                                        is visible; then all such visible names, top to
//                                        bottom, separated by tabs
//   click <name>                         mouse press and release at the item's centre, once
//                                        it has settled (waits up to 10 s); a list scrolls to
//                                        an item outside its visible part first
//   type <name> <text>                   click the field, then type the text as key presses
//   invoke <name> <path>                 call the Q_INVOKABLE at path (shell.requestToggle)
//   clipboard                            the clipboard's text
//   grab <file.png>                      save what the window shows
//   theme <light|dark>                   switch the theme; answers once its transitions ended
//   reveal <name>                        scroll the lists around the item until it is in view and
//                                        holds still (waits up to 10 s)
//   push <page> [name=value ...]         push the page on the signed-in shell's Navigator with
//                                        those properties (numbers, true/false, else text);
//                                        <page> is a module path (qrc:/Velloran/<page>) or
//                                        driver:<file> (the driver's own pages); answers the
//                                        route id, and logs "[TestDriver] popped <page> <value>"
//                                        (none without one) when the page is popped
//   key <key>                            press and release the key (Escape, Return, Ctrl+W)
//                                        on the window's focused item
//   scroll <name>                        mouse-wheel steps over the scroll view around the
//                                        item until it lies inside it (waits up to 10 s)
//   firstframe <ms>                      until the first window has swapped its first frame;
//                                        then the milliseconds from the process's start to it
//
// Names may hold spaces (node rows are named after their nodes) where the name is the last
// word of the command, and in get, whose path is one word.
// Clicks and keys go through the window as a user's would (synthetic system events), so a
// covered or disabled control does not react.
class TestDriver final : public QObject {
  Q_OBJECT

 public:
  using WindowSource = std::function<QQuickWindow *()>;

  // Nothing happens when VELLORAN_TEST_DRIVER is unset.
  static void startFromEnvironment(WindowSource window, QObject *parent);

 private:
  TestDriver(const QString &socketName, WindowSource window, QObject *parent);

  void onReadyRead();
  void runNext();
  void finish(const QString &answer);
  void run(const QString &line);
  // Polls attempt every 50 ms until it answers or timeoutMs pass; then answers onTimeout's error.
  void poll(int timeoutMs, std::function<std::optional<QString>()> attempt, std::function<QString()> onTimeout);

  void step();
  bool eventFilter(QObject *watched, QEvent *event) override;

  QQuickItem *findVisible(const QString &name) const;
  QQuickItem *findAny(const QString &name) const;
  QStringList visibleNamesStartingWith(const QString &prefix) const;
  // The visible item once its place and opacity held still for a few polls, else null.
  QQuickItem *settledItem(const QString &name);
  std::optional<QString> clickWhenSettled(const QString &name, const QString &text);
  std::optional<QString> revealStep(const QString &name);

  QLocalSocket *socket_;
  WindowSource window_;
  QByteArray buffer_;
  QStringList pending_;
  bool running_ = false;
  QTimer *pollTimer_;
  std::function<void()> pollStep_;
  bool stepping_ = false;
  // The item a click is waiting on and where it was at the last polls.
  QPointer<QQuickItem> settling_;
  QRectF lastRect_;
  double lastOpacity_ = 0;
  int stablePolls_ = 0;
  // Milliseconds from the process's start to the first frame any window swapped; < 0 before.
  std::atomic<double> firstFrameMs_{-1};
  bool watchingFrames_ = false;
};

}  // namespace velloran

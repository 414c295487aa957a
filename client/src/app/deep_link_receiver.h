#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QLocalServer;
class QQmlEngine;
class QJSEngine;

namespace velloran {

// Hands velloran:// links to the interface: the link the client was launched with, links the
// platform delivers later (macOS: QFileOpenEvent), and links that a second launch forwards to
// the running client over a local socket (Linux: the .desktop handler starts the client with
// the link as its argument).
class DeepLinkReceiver : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString initialLink READ initialLink CONSTANT)

 public:
  static DeepLinkReceiver &instance();
  static DeepLinkReceiver *create(QQmlEngine *, QJSEngine *);

  // The first velloran:// argument, if any (before the interface starts).
  void setInitialLink(const QString &link) { initialLink_ = link; }
  QString initialLink() const { return initialLink_; }
  static QString linkFromArguments(const QStringList &arguments);

  // Becomes the one running client under serverName; false when another client holds it.
  bool listen(const QString &serverName);
  // Sends a link to the running client; true when it was accepted. Waits at most timeoutMs.
  static bool forwardToRunningInstance(const QString &serverName, const QString &link, int timeoutMs = 2000);

  // A link from the platform (also what the socket and the file-open event end in).
  void deliver(const QString &link);

 Q_SIGNALS:
  void linkReceived(const QString &link);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  explicit DeepLinkReceiver(QObject *parent = nullptr);
  QString initialLink_;
  QLocalServer *server_ = nullptr;
};

}  // namespace velloran

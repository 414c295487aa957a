/*
 * Collects velloran: links from the launch arguments, the platform's file-open events and a
 * per-user local socket, and passes them on through linkReceived. The first client to listen owns
 * the socket; a later launch forwards its link there as one line and waits for "ok". The event
 * filter and the socket both end in deliver, which drops text of another scheme.
 */
#include "app/deep_link_receiver.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlEngine>

namespace velloran {

namespace {
// A link is one short line; anything longer is not ours.
constexpr qint64 kMaxLinkBytes = 4096;

bool isOurScheme(const QString &text) { return text.startsWith(QLatin1String("velloran:"), Qt::CaseInsensitive); }
}  // namespace

DeepLinkReceiver::DeepLinkReceiver(QObject *parent) : QObject(parent) {
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

// The application object becomes the parent, so the first call must come after it is constructed;
// otherwise no event filter is installed.
DeepLinkReceiver &DeepLinkReceiver::instance() {
  static DeepLinkReceiver *receiver = new DeepLinkReceiver(QCoreApplication::instance());
  return *receiver;
}

DeepLinkReceiver *DeepLinkReceiver::create(QQmlEngine *, QJSEngine *) {
  DeepLinkReceiver *receiver = &instance();
  QQmlEngine::setObjectOwnership(receiver, QQmlEngine::CppOwnership);
  return receiver;
}

QString DeepLinkReceiver::linkFromArguments(const QStringList &arguments) {
  for (int i = 1; i < arguments.size(); ++i) {
    if (isOurScheme(arguments.at(i))) return arguments.at(i);
  }
  return {};
}

void DeepLinkReceiver::deliver(const QString &link) {
  if (!isOurScheme(link)) return;
  Q_EMIT linkReceived(link);
}

bool DeepLinkReceiver::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FileOpen) {
    const auto *open = static_cast<QFileOpenEvent *>(event);
    // Percent escapes stay encoded, because the link parser decodes them itself.
    const QString link = open->url().toString(QUrl::FullyEncoded);
    if (isOurScheme(link)) {
      deliver(link);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

bool DeepLinkReceiver::listen(const QString &serverName) {
  if (server_) return true;
  auto *server = new QLocalServer(this);
  // Only this user may hand us links.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(serverName)) {
    // A socket left by a crashed client answers nobody: take it over.
    QLocalSocket probe;
    // Removing the socket name before this probe fails would cut off a client that is still
    // running.
    probe.connectToServer(serverName);
    if (probe.waitForConnected(500)) {
      delete server;
      return false;
    }
    QLocalServer::removeServer(serverName);
    if (!server->listen(serverName)) {
      delete server;
      return false;
    }
  }
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kMaxLinkBytes) {
          socket->abort();
          return;
        }
        // A link may arrive in pieces; nothing is read until its newline is there.
        if (!socket->canReadLine()) return;
        const QString link = QString::fromUtf8(socket->readLine(kMaxLinkBytes)).trimmed();
        socket->write("ok\n");
        socket->disconnectFromServer();
        deliver(link);
      });
    }
  });
  return true;
}

// Blocks without an event loop. Each of the three waits gets the full timeout, so 2000 ms can add
// up to about 6000 ms.
bool DeepLinkReceiver::forwardToRunningInstance(const QString &serverName, const QString &link, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(link.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine().trimmed() == "ok";
}

}  // namespace velloran

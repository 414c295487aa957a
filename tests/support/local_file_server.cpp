/*
 * Each accepted connection gets one answer: the handler waits for a complete request head, looks
 * the name up directly in the folder, writes the file or a 404, and closes. The sockets delete
 * themselves once disconnected.
 */
#include "local_file_server.h"

#include <QFile>
#include <QTcpSocket>

namespace velloran::test {

LocalFileServer::LocalFileServer(QString folder) : folder_(std::move(folder)) {
  connect(this, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket *socket = nextPendingConnection()) {
      ++connections_;
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

bool LocalFileServer::start() { return listen(QHostAddress::LocalHost, 0); }

QString LocalFileServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

void LocalFileServer::serve(QTcpSocket *socket) {
  // Peeking leaves a partial head in the socket, so the next readyRead sees it again from the
  // start. The blank line must fall within the first 8192 bytes.
  const QByteArray head = socket->peek(8192);
  if (!head.contains("\r\n\r\n")) return;
  socket->readAll();
  const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
  const QString name = request.size() >= 2 ? QString::fromUtf8(request[1]).mid(1) : QString();
  QFile file(folder_.filePath(name));
  // "GET /a.svg" gives the name a.svg; a name with a further slash is refused, so subfolders are
  // not served.
  const bool found = request.value(0) == "GET" && !name.isEmpty() && !name.contains(u'/') && file.open(QIODevice::ReadOnly);
  const QByteArray body = found ? file.readAll() : QByteArray("not found");
  const QByteArray type = name.endsWith(QLatin1String(".svg")) ? "image/svg+xml" : name.endsWith(QLatin1String(".png")) ? "image/png" : "text/plain";
  socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") + QByteArray("Content-Type: ") + type +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  // Closing waits until the written bytes have gone out.
  socket->disconnectFromHost();
}

}  // namespace velloran::test

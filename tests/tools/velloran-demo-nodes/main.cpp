// velloran-demo-nodes --subscription IN --out OUT
//
// Opens one TCP listener on 127.0.0.1 (a port the system chooses) for every share link of the
// subscription IN whose server is 127.0.0.1, writes the subscription again to OUT with each
// link's port replaced by its listener's, prints "node PORT" per listener, then "ready", and
// runs until it is signalled. A listener accepts and holds connections, which is all a latency test
// needs to see a server answer. Links to other hosts are dropped from OUT: the demo never
// reaches outside loopback.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({"subscription", "Share links, one a line.", "FILE"});
  parser.addOption({"out", "Where the rewritten links go.", "FILE"});
  parser.process(app);
  if (!parser.isSet("subscription") || !parser.isSet("out")) {
    std::fprintf(stderr, "usage: velloran-demo-nodes --subscription IN --out OUT\n");
    return 2;
  }
  QFile in(parser.value("subscription"));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(in.fileName()));
    return 1;
  }
  // scheme://credentials@127.0.0.1:PORT...
  static const QRegularExpression loopbackServer(QStringLiteral("@127\\.0\\.0\\.1:(\\d+)"));
  std::vector<std::unique_ptr<QTcpServer>> listeners;
  QStringList links;
  QTextStream out(stdout);
  for (const QString &raw : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const auto match = loopbackServer.match(line);
    if (!match.hasMatch()) continue;
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost, 0)) {
      std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
      return 1;
    }
    QTcpServer *s = server.get();
    QObject::connect(s, &QTcpServer::newConnection, s, [s] {
      while (QTcpSocket *socket = s->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
      }
    });
    QString link = line;
    link.replace(match.capturedStart(1), match.capturedLength(1), QString::number(s->serverPort()));
    links << link;
    out << "node " << s->serverPort() << Qt::endl;
    listeners.push_back(std::move(server));
  }
  QSaveFile file(parser.value("out"));
  if (!file.open(QIODevice::WriteOnly) || file.write((links.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 ||
      !file.commit()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value("out")));
    return 1;
  }
  out << "ready" << Qt::endl;
  return app.exec();
}

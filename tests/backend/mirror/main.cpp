// velloran-mirror --root DIR [--count N] [--fault K:delay=MS] [--fault K:status=CODE] [--fault K:drop]
//
// Starts N mirrors (default 3) on loopback ports chosen by the system and prints one line
// "mirror K port P" for each, then "ready". A GET of PATH is answered from DIR/mirror-K/PATH
// when that file exists, else from DIR/PATH, else 404; so "/config/release_config.signed.json"
// and routing-rules files come from one folder, and single mirrors can serve their own copy.
// Every request is logged as "request K PATH". Faults apply to every request of mirror K:
// delay=MS answers late, status=CODE answers with that status, drop closes the connection
// without an answer.
#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

struct Fault {
  int delayMs = 0;
  int status = 0;
  bool drop = false;
};

QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

class Mirror final : public QAbstractHttpServer {
 public:
  Mirror(int index, QString root, Fault fault) : index_(index), root_(std::move(root)), fault_(fault) {}

 protected:
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override {
    const QString path = request.url().path();
    out << "request " << index_ << ' ' << path << '\n';
    out.flush();
    QPointer<QTcpSocket> guard(socket);
    if (fault_.drop) {
      socket->abort();
      return true;
    }
    int status = 200;
    QByteArray body;
    if (!lookup(path, body)) status = 404;
    if (fault_.status) status = fault_.status;
    if (fault_.delayMs > 0) {
      QTimer::singleShot(fault_.delayMs, this, [guard, status, body] {
        if (guard) respond(guard, status, body);
      });
    } else {
      respond(socket, status, body);
    }
    return true;
  }

  void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override { respond(socket, 404, {}); }

 private:
  static void respond(QTcpSocket *socket, int status, const QByteArray &body) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
  }

  bool lookup(const QString &path, QByteArray &body) const {
    if (!path.startsWith(u'/') || path.split(u'/').contains(QStringLiteral(".."))) return false;
    for (const QString &base : {root_ + QStringLiteral("/mirror-%1").arg(index_), root_}) {
      QFile f(base + path);
      if (QFileInfo(f).isFile() && f.open(QIODevice::ReadOnly)) {
        body = f.readAll();
        return true;
      }
    }
    return false;
  }

  int index_;
  QString root_;
  Fault fault_;
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString root;
  int count = 3;
  std::map<int, Fault> faults;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    const QString next = i + 1 < args.size() ? args[i + 1] : QString();
    if (a == "--root") {
      root = next;
      ++i;
    } else if (a == "--count") {
      count = next.toInt();
      ++i;
    } else if (a == "--fault") {
      ++i;
      const int colon = next.indexOf(u':');
      const int k = next.left(colon).toInt();
      const QString spec = next.mid(colon + 1);
      if (spec == "drop") {
        faults[k].drop = true;
      } else if (spec.startsWith("delay=")) {
        faults[k].delayMs = spec.mid(6).toInt();
      } else if (spec.startsWith("status=")) {
        faults[k].status = spec.mid(7).toInt();
      } else {
        QTextStream(stderr) << "unknown fault " << next << '\n';
        return 2;
      }
    } else {
      QTextStream(stderr) << "unknown argument " << a << '\n';
      return 2;
    }
  }
  if (root.isEmpty() || count < 1) {
    QTextStream(stderr) << "usage: velloran-mirror --root DIR [--count N] [--fault K:MODE]...\n";
    return 2;
  }
  std::vector<std::unique_ptr<Mirror>> mirrors;
  for (int k = 0; k < count; ++k) {
    auto mirror = std::make_unique<Mirror>(k, QDir(root).absolutePath(), faults[k]);
    const quint16 port = mirror->listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
      QTextStream(stderr) << "cannot listen\n";
      return 1;
    }
    out << "mirror " << k << " port " << port << '\n';
    mirrors.push_back(std::move(mirror));
  }
  out << "ready\n";
  out.flush();
  return app.exec();
}

/*
 * Checks how the support chat picks an origin to load its widget from, by running the real probe
 * against small TLS servers on the loopback interface. Each test starts the origins it needs,
 * hands their addresses to the chat service and compares the widget address or error text that
 * comes back, as well as the request lines the origins recorded. The test certificate has to be in
 * the process-wide TLS defaults before a probe runs, which is done once at the start.
 */
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

#include "coro_test.h"
#include "services/desktop/support_chat.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// A file that cannot be opened gives empty bytes; for the certificate this shows up as the null
// check failing in initTestCase.
QByteArray readData(const QString &name) {
  QFile file(qEnvironmentVariable("VELLORAN_TEST_DATA") + QStringLiteral("/tls/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loopback HTTPS origin that answers every request with one status (or never answers) and
// records the request lines it saw.
class ChatOrigin : public QObject {
 public:
  ChatOrigin(int status, bool silent = false) : status_(status), silent_(silent) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readData(QStringLiteral("loopback-cert.pem"))));
    tls.setPrivateKey(QSslKey(readData(QStringLiteral("loopback-key.pem")), QSsl::Ec));
    server_.setSslConfiguration(tls);
    // QSslServer queues a connection here only after its TLS handshake, so the handler reads
    // decrypted HTTP.
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (auto *socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
          // A request may arrive in pieces, so bytes gather until the blank line that ends the
          // headers. The buffer is shared by the connections, so requests must come one at a time.
          buffer_ += socket->readAll();
          if (!buffer_.contains("\r\n\r\n")) return;
          requests << QString::fromLatin1(buffer_.left(buffer_.indexOf("\r\n")));
          buffer_.clear();
          // The request is already recorded at this point, so a silent origin can still prove it
          // was reached while the client waits on an open connection.
          if (silent_) return;
          socket->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
          socket->disconnectFromHost();
        });
      }
    });
    // Port 0 lets the system pick a free port, so several origins can run side by side.
    server_.listen(QHostAddress::LocalHost, 0);
  }
  QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }
  QStringList requests;

 private:
  QSslServer server_;
  int status_;
  bool silent_;
  QByteArray buffer_;
};

// An origin on a port nothing listens on.
QString closedOrigin() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  // Read before close(), because serverPort() returns 0 once the server stops listening.
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

// Turns the exception into its message, so a test compares one string for success and failure
// alike. The service is taken by value to live in the coroutine frame across the suspension.
QCoro::Task<QString> reachableHost(AuthenticatedChatwootService service) {
  try {
    const QUrl uri = co_await service.reachableWidgetUri();
    co_return uri.toString();
  } catch (const AuthenticatedChatwootException &e) {
    co_return e.message();
  }
}

}  // namespace

class TestChatProbe : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    const QSslCertificate cert(readData(QStringLiteral("loopback-cert.pem")));
    QVERIFY(!cert.isNull());
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(cert);
    // defaultConfiguration() returned a copy, so the added authority counts only once it is set
    // back.
    QSslConfiguration::setDefaultConfiguration(config);
  }

  void primaryThenBackup() {
    ChatOrigin primary(404);
    ChatOrigin backup(200);
    ChatCollaborators c;
    c.supportTelegramUrl = [] { return QStringLiteral("https://t.example/s"); };
    c.probeTimeoutMs = 20000;  // a loaded machine with sanitizers can take seconds for a handshake
    // The backup's trailing slash must not double up: the expected address has a single slash
    // before "widget".
    AuthenticatedChatwootService service(primary.origin(), backup.origin() + QStringLiteral("/"),
                                         QStringLiteral("abcdefghijklmnopqrstuvwx"), c);
    QCOMPARE(runTask(reachableHost(service)), backup.origin() + QStringLiteral("/widget?website_token=abcdefghijklmnopqrstuvwx"));
    QCOMPARE(primary.requests, QStringList{"GET /packs/js/sdk.js HTTP/1.1"});
    QCOMPARE(backup.requests, QStringList{"GET /packs/js/sdk.js HTTP/1.1"});

    ChatOrigin healthy(200);
    AuthenticatedChatwootService first(healthy.origin(), backup.origin(), QStringLiteral("abcdefghijklmnopqrstuvwx"), c);
    QVERIFY(runTask(reachableHost(first)).startsWith(healthy.origin()));
    QCOMPARE(backup.requests.size(), 1);  // the backup is not asked when the primary answers
  }

  void downAndSilentOrigins() {
    ChatOrigin silent(200, /*silent=*/true);
    ChatCollaborators c;
    c.probeTimeoutMs = 300;
    AuthenticatedChatwootService service(closedOrigin(), silent.origin(), QStringLiteral("abcdefghijklmnopqrstuvwx"), c);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runTask(reachableHost(service)), chat_texts::noOrigin());
    // Leaves wide room above the 300 ms probe timeout, yet still fails if the silent origin holds
    // the call up.
    QVERIFY(timer.elapsed() < 5000);
    // The probe did reach the silent origin (its request may land after the deadline).
    QVERIFY(velloran::test::spinUntil([&] { return silent.requests.size() == 1; }));
  }
};

QTEST_GUILESS_MAIN(TestChatProbe)
#include "test_chat_probe.moc"

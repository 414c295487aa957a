/*
 * Runs the back end as a child process and drives it over HTTP from the test's thread. start()
 * learns the port from the program's first output line; the control calls build their addresses
 * from that port, so they need a successful start() first. Each request blocks its caller in a
 * local event loop. The seams at the end point the API client at the running server by replacing
 * process-wide state, and undo that when they are destroyed.
 */
#include "test_backend.h"

#include "services/backend/api_config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace velloran::test {

TestBackend::~TestBackend() { stop(); }

bool TestBackend::start(const QString &fixturesDir) {
  stop();
  const QString bin = qEnvironmentVariable("VELLORAN_TEST_BIN");
  const QString data = qEnvironmentVariable("VELLORAN_TEST_DATA");
  const QString fixtures = fixturesDir.isEmpty() ? data + "/backend" : fixturesDir;
  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  // Port 0 lets the system pick a free port, so parallel runs do not collide.
  process_->start(bin + "/velloran-test-backend", {"--port", "0", "--fixtures", fixtures});
  if (!process_->waitForStarted(5000)) {
    error_ = "cannot start the test back end: " + process_->errorString();
    return false;
  }
  QByteArray out;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(10'000);
  while (deadline.isActive() && !out.contains('\n')) {
    if (process_->state() != QProcess::Running) break;
    process_->waitForReadyRead(100);
    // The line can arrive in pieces, so the output is gathered until a newline shows up.
    out += process_->readAllStandardOutput();
  }
  const QByteArray line = out.left(out.indexOf('\n')).trimmed();
  if (!line.startsWith("listening on ")) {
    error_ = "test back end did not start: " + QString::fromUtf8(out + process_->readAllStandardError());
    stop();
    return false;
  }
  // "listening on " is 13 characters, so "listening on 40123" gives 40123. Text that is not a
  // number gives 0, which counts as a failed start.
  port_ = quint16(line.mid(13).toUInt());
  return port_ != 0;
}

void TestBackend::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    // Asks politely first and kills only after 3 s without an exit.
    if (!process_->waitForFinished(3000)) {
      process_->kill();
      process_->waitForFinished(3000);
    }
  }
  process_.reset();
  port_ = 0;
}

QString TestBackend::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QByteArray backendControl(const QString &origin, const QByteArray &method, const QString &path,
                          const QByteArray &body) {
  return backendRequest(QUrl(origin + "/__control/" + path), method, body);
}

QByteArray backendRequest(const QUrl &url, const QByteArray &method, const QByteArray &body) {
  static QNetworkAccessManager *nam = new QNetworkAccessManager(QCoreApplication::instance());
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply *reply = nam->sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop is the timer's context object, so a timer still pending when this function returns is
  // dropped with it.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  // A quit() sent before exec() would be lost, hence the check. Other events of this thread are
  // handled during the wait.
  if (!reply->isFinished()) loop.exec();
  const QByteArray answer = reply->readAll();
  reply->deleteLater();
  return answer;
}

Json TestBackend::requests() {
  const QByteArray text = control("GET", "requests");
  auto doc = parseJson(std::string_view(text.constData(), size_t(text.size())));
  // An answer that is missing, not JSON or without the key reads as an empty list.
  return doc && doc->contains("requests") ? (*doc)["requests"] : Json::array();
}

void TestBackend::clearRequests() { control("DELETE", "requests"); }
void TestBackend::addFault(const Json &fault) { control("POST", "faults", QByteArray::fromStdString(dumpJson(fault))); }
void TestBackend::clearFaults() { control("DELETE", "faults"); }
void TestBackend::reset() { control("POST", "reset"); }
void TestBackend::setOrderState(const QString &orderRef, const Json &state) {
  control("POST", "orders/" + orderRef, QByteArray::fromStdString(dumpJson(Json{{"state_code", state}})));
}

void TestBackend::addOrder(const Json &order) { control("POST", "orders", QByteArray::fromStdString(dumpJson(order))); }

DemoAccountSeams::DemoAccountSeams(const TestBackend &backend) {
  // Copied as text, so the back end must already be running; a restart on another port is not
  // followed.
  origin_.origin = backend.origin();
  ActiveOriginProvider::setInstance(&origin_);
  secrets.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = TestBackend::demoToken();
  // Comes last, so that values cached before the new origin and token were in place are not used.
  ApiConfig::resetCacheForTesting();
}

DemoAccountSeams::~DemoAccountSeams() {
  // Runs before origin_ is destroyed, so no pointer to it is left behind. An earlier provider is
  // not restored, so two of these objects should not overlap.
  ActiveOriginProvider::setInstance(nullptr);
  ApiConfig::resetCacheForTesting();
}

}  // namespace velloran::test

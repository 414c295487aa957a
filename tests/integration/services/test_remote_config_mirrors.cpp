// The configuration fetch over real HTTP: the signing tool makes a key pair and an envelope,
// the mirror server serves it on loopback ports with faults, the service races the mirrors.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "coro_test.h"
#include "services/backend/remote_config_service.h"
#include "utils/preference_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// VELLORAN_TEST_BIN must name the folder of the built tools. Unset, it yields a path such as
// "/velloran-sign", so the program fails to start.
QString bin(const QString &name) { return qEnvironmentVariable("VELLORAN_TEST_BIN") + u'/' + name; }

// False covers a failed start, ten seconds without an exit, a crash and a non-zero exit code, so
// callers need only one check.
bool run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10'000)) return false;
  if (p.exitCode() != 0) qWarning() << program << args << p.readAllStandardError();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct MirrorServer {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  QList<int> ports;

  bool start(const QString &root, const QStringList &faults) {
    QStringList args{"--root", root, "--count", "3"};
    for (const QString &f : faults) args << "--fault" << f;
    process->start(bin("velloran-mirror"), args);
    QByteArray out;
    // Output can arrive in pieces, so it is gathered until the ready line is complete. The five
    // seconds limit each wait, not the whole start.
    while (!out.contains("ready\n")) {
      if (!process->waitForReadyRead(5000)) return false;
      out += process->readAllStandardOutput();
    }
    for (const QByteArray &line : out.split('\n')) {
      // The port is the fourth space-separated word of the line. Ports keep the order of printing,
      // which urls() passes on to the service.
      if (line.startsWith("mirror ")) ports << line.split(' ').value(3).toInt();
    }
    return ports.size() == 3;
  }
  QStringList urls() const {
    QStringList out;
    for (int port : ports) out << QStringLiteral("http://127.0.0.1:%1/config/release_config.signed.json").arg(port);
    return out;
  }
  // Waiting after the kill lets the process end before its QProcess is destroyed.
  ~MirrorServer() {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(2000);
    }
  }
};

}  // namespace

// Qt Test runs initTestCase first, so the key pair and signed file are made once and shared. Each
// test then starts its own server on that folder and builds its own services.
class TestRemoteConfigMirrors : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString publicKey_;
  // Services hold a pointer to this store, so it must be declared before services_: members are
  // destroyed in reverse order.
  MemoryPreferenceStore prefs_;
  // Kept to the end: downloads that lost the race may still be answered.
  std::vector<std::unique_ptr<RemoteConfigService>> services_;
  std::vector<std::unique_ptr<MirrorServer>> servers_;

  // The reference stays valid when servers_ grows, because the vector moves only the pointers.
  MirrorServer &startServer(const QStringList &faults) {
    servers_.push_back(std::make_unique<MirrorServer>());
    if (!servers_.back()->start(dir_.path(), faults)) qFatal("mirror server did not start");
    return *servers_.back();
  }

  RemoteConfigService &makeService(const QStringList &mirrors, const QString &primary = {}) {
    RemoteConfigSettings s;
    s.mirrors = mirrors;
    s.trustedKeys["rc1"] = publicKey_;
    s.xorKey = "velloranpayload";
    s.primaryOrigin = primary;
    // The .invalid domain is reserved and never resolves, so no real host can answer for the
    // production origin.
    s.productionOrigin = "https://production.invalid";
    // The store is shared, so this wipes what earlier services saved. A test that needs a stored
    // value must set it after calling makeService.
    prefs_.values.clear();
    services_.push_back(std::make_unique<RemoteConfigService>(s, RemoteConfigCollaborators{nullptr, nullptr, &prefs_}));
    return *services_.back();
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    const QString priv = dir_.filePath("rc1.key");
    const QString pub = dir_.filePath("rc1.pub");
    QVERIFY(run(bin("velloran-sign"), {"keygen", priv, pub}));
    QFile pubFile(pub);
    QVERIFY(pubFile.open(QIODevice::ReadOnly));
    publicKey_ = QString::fromLatin1(pubFile.readAll().trimmed());
    // The private key must not be readable by group or others: mode 0600 leaves no bits here,
    // while 0640 leaves ReadGroup and fails.
    QCOMPARE(QFileInfo(priv).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());

    QFile payload(dir_.filePath("payload.json"));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    payload.write(R"({"config_version":9,"announcement":{"enabled":true,"id":"a1","title":"Hello"}})");
    // Closing flushes the payload to disk before the signing process reads it.
    payload.close();
    QVERIFY(QDir(dir_.path()).mkpath("config"));
    // The output path must match the one in MirrorServer::urls(), and the tests compare against
    // the issue time 5000.
    QVERIFY(run(bin("velloran-sign"), {"sign", priv, payload.fileName(),
                                       dir_.filePath("config/release_config.signed.json"), "--issued-at", "5000"}));
  }

  void failuresBringTheNextMirrorForward() {
    auto &server = startServer({"0:drop", "1:status=503"});
    auto &service = makeService(server.urls());
    QElapsedTimer timer;
    timer.start();
    const auto config = runTask(service.fetchConfig());
    QVERIFY(config);
    QCOMPARE(config->configVersion, qint64(9));
    // The next test needs at least 1450 ms for one stagger, so finishing under 1400 ms shows that
    // none was waited out.
    QVERIFY2(timer.elapsed() < 1400, "the third mirror should start at once after two fast failures");
    QCOMPARE(prefs_.getInt(RemoteConfigService::kConfigIssuedAtKey), std::optional<qint64>(5000));
    QCOMPARE(service.pendingAnnouncement()->id, std::optional<QString>("a1"));
  }

  void aSlowMirrorLetsTheNextStartAfterTheStagger() {
    auto &server = startServer({"0:delay=4000"});
    auto &service = makeService(server.urls());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runTask(service.fetchConfig()));
    // The upper limit lies below the first mirror's 4000 ms delay, so the answer must have come
    // from another mirror.
    QVERIFY2(timer.elapsed() >= 1450 && timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
  }

  void olderCopiesAreRefused() {
    auto &server = startServer({});
    auto &service = makeService(server.urls());
    // The stored time is one above the envelope's 5000, so every mirror offers an older copy and
    // the fetch yields nothing.
    prefs_.setInt(RemoteConfigService::kConfigIssuedAtKey, 5001);
    QVERIFY(!runTask(service.fetchConfig()));
  }

  void probesTheOriginOverHttp() {
    // The mirror server answers "/" with 404, which counts as reachable.
    auto &server = startServer({"1:status=503"});
    const QString reachable = QStringLiteral("http://127.0.0.1:%1").arg(server.ports[0]);
    auto &service = makeService(server.urls(), reachable);
    QCOMPARE(runTask(service.getActiveDomain()), reachable);
    QCOMPARE(prefs_.getString(RemoteConfigService::kActiveDomainKey), std::optional<QString>(reachable));

    const QString failing = QStringLiteral("http://127.0.0.1:%1").arg(server.ports[1]);
    auto &other = makeService(server.urls(), failing);
    // makeService has just cleared the store, so the failing origin is put back; otherwise the
    // final check would pass without anything being forgotten.
    prefs_.setString(RemoteConfigService::kActiveDomainKey, failing);
    QCOMPARE(runTask(other.getActiveDomain()), failing);  // the cold-start wait ends with the race
    QVERIFY(!prefs_.contains(RemoteConfigService::kActiveDomainKey));  // nothing answered: forgotten
  }
};

// The macro supplies a QCoreApplication, which gives the network and process code an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestRemoteConfigMirrors)
#include "test_remote_config_mirrors.moc"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>
#include <csignal>

#include "demo_session.h"

using velloran::Json;
using velloran::test::DemoSession;
using velloran::test::eventually;
using velloran::test::shotPath;

namespace {

// One share link of the demo subscription as the session serves it (its listener's port).
struct DemoNode {
  QString label;  // the link's label without its flag
  int port = 0;
  QString sni;
  QString name;  // as the picker shows it
};

DemoNode demoNode(const DemoSession &session, const QString &label) {
  QFile file(QDir(session.demoDir()).filePath(QStringLiteral("fixtures/subscription_content.txt")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  static const QRegularExpression link(QStringLiteral("@127\\.0\\.0\\.1:(\\d+)\\?(?:.*[?&])?sni=([^&#]+).*#(.+)$"));
  for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const auto match = link.match(line.trimmed());
    if (!match.hasMatch()) continue;
    const QString name = QUrl::fromPercentEncoding(match.captured(3).toUtf8());
    if (name.endsWith(label)) return {label, match.captured(1).toInt(), match.captured(2), QString()};
  }
  return {};
}

// The node row of the open picker ("node-NAME|server|port|type") for the demo node; fills in
// the name the client gave the node.
QString rowFor(const QStringList &rows, DemoNode &node) {
  for (const QString &row : rows) {
    const QStringList key = row.mid(5).split(u'|');
    if (key.size() == 4 && key[0].endsWith(node.label) && key[2].toInt() == node.port) {
      node.name = key[0];
      return row;
    }
  }
  return QString();
}

Json proxyOutbound(const Json &config) {
  for (const Json &outbound : config.value("outbounds", Json::array())) {
    if (outbound.value("tag", std::string()) == "proxy") return outbound;
  }
  return Json();
}


}  // namespace

// The demo as scripts/run starts it: a node picked in the picker is the node the core runs.
class TestDemoPicker : public QObject {
  Q_OBJECT

  // The window in both themes, ending on the dark one the client starts with.
  void grabBothThemes(DemoSession &session, const QString &name) {
    for (const char *theme : {"light", "dark"}) {
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_picker_%1_%2.png").arg(name, QLatin1String(theme))));
    }
  }

  // Opens the picker from the home page's node card; answers its node rows, top to bottom.
  QStringList openPicker(DemoSession &session) {
    QStringList rows;
    [&] {
      DRIVE(session, "click home-node-picker-action");
      DRIVE(session, "settle 10000 node-picker-sheet");
      DRIVE(session, "settle 15000 node-picker-content");
      const QString reply = session.command(QStringLiteral("names 5000 node-"));
      QVERIFY2(reply.startsWith(u"ok "), qPrintable(reply));
      for (const QString &name : reply.mid(3).split(u'\t')) {
        if (name.contains(u'|')) rows.append(name);
      }
    }();
    return rows;
  }

  // The shell connected to `node`, shown on the home page, served by one core that uses its server.
  void expectConnectedTo(DemoSession &session, const DemoNode &node, qint64 *corePid) {
    const bool named = eventually(
        [&] { return session.command(QStringLiteral("get root-shell shell.nodeName")) == QStringLiteral("ok ") + node.name; },
        30000);
    // QtTest cuts long messages: the logs go first, in full.
    if (!named) qWarning().noquote() << session.output() << session.coreLog();
    QVERIFY2(named, qPrintable(QStringLiteral("not connected to %1: %2, %3, %4")
                                   .arg(node.name, session.command(QStringLiteral("get root-shell shell.statusName")),
                                        session.command(QStringLiteral("get root-shell shell.nodeName")),
                                        session.command(QStringLiteral("get root-shell shell.statusMessage")))));
    DRIVE(session, "waitprop 30000 root-shell shell.statusName connected");
    QCOMPARE(session.command(QStringLiteral("get root-shell shell.nodeName")), QStringLiteral("ok ") + node.name);
    DRIVE(session, "settle 5000 home-node-card-description");
    QCOMPARE(session.command(QStringLiteral("get home-node-card-description text")), QStringLiteral("ok ") + node.name);
    QCOMPARE(session.command(QStringLiteral("get home-node-card-title text")), QStringLiteral("ok Current Node"));
    QVERIFY2(session.proxiesOn(), session.networkState().dump(2).c_str());

    const QList<DemoSession::CoreRun> cores = session.runningCores();
    QCOMPARE(cores.size(), 1);
    const Json proxy = proxyOutbound(cores.first().config);
    QVERIFY2(proxy.is_object(), cores.first().config.dump(2).c_str());
    QCOMPARE(QString::fromStdString(proxy.value("server", std::string())), QStringLiteral("127.0.0.1"));
    QCOMPARE(proxy.value("server_port", 0), node.port);
    QCOMPARE(QString::fromStdString(proxy.value("tls", Json::object()).value("server_name", std::string())), node.sni);
    *corePid = cores.first().pid;
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  // The second node of the subscription, then the first while connected, then SIGTERM.
  void pickedNodeIsTheCoresNode() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    DemoNode japan = demoNode(session, QStringLiteral("Japan 01"));
    DemoNode hongKong = demoNode(session, QStringLiteral("Hong Kong 01"));
    QVERIFY2(japan.port > 0 && hongKong.port > 0 && japan.port != hongKong.port, "the demo subscription changed");

    DRIVE(session, "settle 10000 home-node-picker-action");
    QCOMPARE(session.command(QStringLiteral("get root-shell shell.statusName")), QStringLiteral("ok disconnected"));
    grabBothThemes(session, QStringLiteral("home_disconnected"));

    QStringList rows = openPicker(session);
    if (QTest::currentTestFailed()) return;
    DRIVE(session, "names 0 node-auto-row-");
    const QString japanRow = rowFor(rows, japan);
    QVERIFY2(!japanRow.isEmpty(), qPrintable(rows.join(u'\n')));
    QVERIFY2(rows.indexOf(japanRow) > 0, qPrintable(rows.join(u'\n')));
    DRIVE(session, "settle 5000 " + japanRow);
    grabBothThemes(session, QStringLiteral("open"));

    DRIVE(session, "click " + japanRow);
    DRIVE(session, "gone 5000 node-picker-sheet");
    qint64 firstCore = 0;
    expectConnectedTo(session, japan, &firstCore);
    if (QTest::currentTestFailed()) return;
    DRIVE(session, "settle 5000 home-node-picker-action");
    grabBothThemes(session, QStringLiteral("home_connected"));

    // While connected: the picker marks the node in use; another row switches the core.
    rows = openPicker(session);
    if (QTest::currentTestFailed()) return;
    const QString selectedRow = rowFor(rows, japan);
    QCOMPARE(session.command("get " + selectedRow + " selected"), QStringLiteral("ok true"));
    DRIVE(session, "settle 5000 " + selectedRow);
    grabBothThemes(session, QStringLiteral("open_connected"));
    const QString hongKongRow = rowFor(rows, hongKong);
    QVERIFY2(!hongKongRow.isEmpty(), qPrintable(rows.join(u'\n')));
    QCOMPARE(session.command("get " + hongKongRow + " selected"), QStringLiteral("ok false"));
    DRIVE(session, "click " + hongKongRow);
    DRIVE(session, "gone 5000 node-picker-sheet");
    qint64 secondCore = 0;
    expectConnectedTo(session, hongKong, &secondCore);
    if (QTest::currentTestFailed()) return;
    QVERIFY(secondCore != firstCore);

    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
    QVERIFY2(session.proxiesOff(), session.networkState().dump(2).c_str());
    QVERIFY2(session.leftoverProcesses().isEmpty(), qPrintable(session.leftoverProcesses().join(u'\n')));
  }
};

QTEST_GUILESS_MAIN(TestDemoPicker)
#include "test_demo_picker.moc"

/*
 * Runs the packaged core's check command on documents stored under VELLORAN_TEST_DATA and compares
 * its exit code and error output with what is expected. A document is loaded, changed in the
 * negative cases, then written to a temporary folder and handed to the core, whose result comes
 * back as an Outcome. VELLORAN_TEST_BUNDLE and VELLORAN_TEST_DATA must be set beforehand, and the
 * rule-set files must lie in the core's directory, or initTestCase stops the run.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "services/connection/singbox_config_builder.h"
#include "services/connection/singbox_core.h"
#include "utils/json.h"

using namespace velloran;

namespace {

QString coreDir() {
  return SingboxCore::packagedWorkingDirectory(qEnvironmentVariable("VELLORAN_TEST_BUNDLE") + "/Contents/Resources");
}
QString goldenDir() { return qEnvironmentVariable("VELLORAN_TEST_DATA") + "/singbox"; }

// A file that cannot be opened or parsed comes back as a null Json, which the is_object() check in
// the golden test turns into a failure.
Json golden(const QString &name) {
  QFile file(goldenDir() + "/" + name);
  if (!file.open(QIODevice::ReadOnly)) return Json();
  return parseJson(file.readAll().toStdString()).value_or(Json());
}

// The -1 default is what a check that does not finish in ten seconds returns, with empty err. It
// therefore counts as non-zero in the negative tests, but their search for the reason text still
// fails.
struct Outcome {
  int code = -1;
  QString err;
};

// The core's check as the client runs it: the document written by the client's writer, the
// core started in its working directory.
Outcome check(const Json &doc, const QString &workingDirectory = coreDir()) {
  QTemporaryDir dir;
  const QString path = dir.filePath("singbox-config.json");
  writeSingboxDocument(path, doc);
  QProcess process;
  // The documents name rule-set files by relative path, so this directory decides which .srs files
  // the core opens.
  process.setWorkingDirectory(workingDirectory);
  process.start(SingboxCore::packagedExecutable(qEnvironmentVariable("VELLORAN_TEST_BUNDLE") + "/Contents/Resources"),
                SingboxCore::checkArguments(path));
  if (!process.waitForFinished(10'000)) return {};
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

using Mutation = std::function<void(Json &)>;

}  // namespace

class TestSingboxDocuments : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY(SingboxCore::hasRuleSetFiles(coreDir())); }

  void everyGoldenDocumentPassesTheCheck_data() {
    QTest::addColumn<QString>("name");
    const QStringList names = QDir(goldenDir()).entryList({"*.json"}, QDir::Files, QDir::Name);
    // A wrong or half-filled data folder would otherwise give few rows or none, and the test would
    // have little to fail on.
    QVERIFY(names.size() >= 7);
    for (const QString &name : names) QTest::newRow(qPrintable(name)) << name;
  }
  void everyGoldenDocumentPassesTheCheck() {
    QFETCH(QString, name);
    const Json doc = golden(name);
    QVERIFY(doc.is_object());
    const Outcome outcome = check(doc);
    QVERIFY2(outcome.code == 0, qPrintable(outcome.err));
    QVERIFY2(!outcome.err.contains("FATAL"), qPrintable(outcome.err));
  }

  void brokenDocumentsFailWithTheReason_data() {
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("reason");
    // Index 0 is the group and node-4 sits at index 5, so erasing that entry leaves the group
    // naming a tag that no outbound carries.
    QTest::newRow("dangling group member") << Mutation([](Json &d) { d["outbounds"].erase(5); })
                                           << "outbounds[0].outbounds: outbound not found: node-4";
    // Renaming the group leaves the DNS server's detour pointing at the old tag, proxy.
    QTest::newRow("dns detour to a missing proxy") << Mutation([](Json &d) { d["outbounds"][0]["tag"] = "auto"; })
                                                   << "dns.servers[0].detour: outbound not found: proxy";
    QTest::newRow("geosite rule item") << Mutation([](Json &d) {
      d["route"]["rules"].insert(d["route"]["rules"].begin() + 2, Json{{"geosite", {"cn"}}, {"outbound", "direct"}});
    }) << "geosite rule item is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0";
    // The rules keep their rule_set references while the declarations go, so the first unresolved
    // name is reported.
    QTest::newRow("split rules without the rule sets") << Mutation([](Json &d) { d["route"].erase("rule_set"); })
                                                       << "rule-set not found: geosite-cn";
  }
  void brokenDocumentsFailWithTheReason() {
    QFETCH(Mutation, mutate);
    QFETCH(QString, reason);
    Json doc = golden("tun_rule.json");
    mutate(doc);
    const Outcome outcome = check(doc);
    QVERIFY(outcome.code != 0);
    QVERIFY2(outcome.err.contains(reason), qPrintable(outcome.err));
  }

  // A working directory without one of the rule-set files fails the check.
  void missingRuleSetFile() {
    QTemporaryDir work;
    for (const char *name : SingboxCore::kRuleSetNames) {
      // Leaving out one file proves that hasRuleSetFiles() needs the complete set, and fixes which
      // name the core must complain about.
      if (QByteArray(name) == "geoip-cn") continue;
      QVERIFY(QFile::copy(coreDir() + "/" + SingboxCore::ruleSetFileName(name), work.filePath(SingboxCore::ruleSetFileName(name))));
    }
    QVERIFY(!SingboxCore::hasRuleSetFiles(work.path()));
    const Outcome outcome = check(golden("proxy_rule.json"), work.path());
    QVERIFY(outcome.code != 0);
    QVERIFY2(outcome.err.contains("open geoip-cn.srs: no such file or directory"), qPrintable(outcome.err));
    // Global mode names no rule set, so the same folder serves it.
    QCOMPARE(check(golden("proxy_global.json"), work.path()).code, 0);
  }
};

QTEST_GUILESS_MAIN(TestSingboxDocuments)
#include "test_singbox_documents.moc"

/*
 * Checks how the remote configuration and its announcement, update, routing and contact parts are
 * read. A table first sorts wrong types into those that make the whole configuration unreadable
 * and those that are tolerated. The next test looks at the defaults and at what is dropped from a
 * tolerated one, then writes it out and reads it back. Contact details follow their own rules and
 * are tested directly, apart from the surrounding configuration.
 */
#include <QtTest>

#include "models/remote_config.h"

using namespace velloran;

namespace {
// Ends the program on malformed JSON, because in the table an unreadable configuration is an
// expected result and a broken fixture could be mistaken for one.
Json parse(const QString &text) {
  auto v = parseJson(text);
  if (!v) qFatal("bad fixture");
  return *v;
}
}  // namespace

class TestRemoteConfigRecords : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A value of the wrong type where the reader is strict makes the whole configuration unreadable.
  void strictness_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("readable");
    QTest::newRow("empty object") << "{}" << true;
    QTest::newRow("config_version as text") << R"({"config_version":"3"})" << false;
    // The version must be a JSON integer; 1.0 is refused for its type although its value is whole.
    QTest::newRow("config_version 1.0") << R"({"config_version":1.0})" << false;
    QTest::newRow("domains not a list") << R"({"domains":"a"})" << false;
    QTest::newRow("announcement not an object") << R"({"announcement":[]})" << false;
    QTest::newRow("announcement null") << R"({"announcement":null})" << true;
    QTest::newRow("enabled as text") << R"({"announcement":{"enabled":"true"}})" << false;
    QTest::newRow("title as number") << R"({"announcement":{"title":5}})" << false;
    // The id may be of another type and is converted to text, unlike the title in the row above.
    QTest::newRow("announcement id of any kind") << R"({"announcement":{"id":12}})" << true;
    QTest::newRow("update not an object") << R"({"update":"x"})" << false;
    QTest::newRow("latest not an object") << R"({"update":{"latest":[]}})" << false;
    // A bad platform entry affects that entry alone, so a mistake for one platform does not cost
    // the others their configuration.
    QTest::newRow("latest entry not an object") << R"({"update":{"latest":{"macos":"1.0"}}})" << true;
    QTest::newRow("latest entry of wrong member types") << R"({"update":{"latest":{"macos":{"version":2}}}})"
                                                        << true;
    QTest::newRow("min_version as number") << R"({"update":{"min_version":1}})" << false;
    QTest::newRow("routing_rules not an object") << R"({"routing_rules":1})" << false;
    QTest::newRow("routing version as text") << R"({"routing_rules":{"version":"2"}})" << false;
    QTest::newRow("routing url as number") << R"({"routing_rules":{"url":3}})" << false;
    QTest::newRow("routing urls and sha256 lenient") << R"({"routing_rules":{"urls":"x","sha256":5}})" << true;
    // Contact details that cannot be read are left out, and the rest of the configuration stays
    // usable.
    QTest::newRow("contact of wrong kind only drops it") << R"({"contact":"x"})" << true;
    QTest::newRow("not an object") << "[1]" << false;
  }
  void strictness() {
    QFETCH(QString, json);
    QFETCH(bool, readable);
    QCOMPARE(RemoteConfig::fromJson(parse(json)).has_value(), readable);
  }

  void defaultsAndLenientMembers() {
    const auto config = RemoteConfig::fromJson(parse(
        R"({"domains":["a",5],"announcement":{"id":12,"title":"T"},"update":{"latest":{"macos":{"version":2,"force":"yes"},"ios":1}},)"
        R"("routing_rules":{"urls":["u1",3,null,"u2"],"sha256":5}})"));
    QVERIFY(config);
    // The version is absent from the fixture and defaults to 1, as does the routing version below.
    QCOMPARE(config->configVersion, qint64(1));
    // Domains turn the number 5 into text, whereas the routing urls further down drop entries that
    // are not text.
    QCOMPARE(config->domains, (QStringList{"a", "5"}));
    QCOMPARE(config->announcement->id, std::optional<QString>("12"));
    QCOMPARE(config->announcement->type, QStringLiteral("info"));
    QVERIFY(!config->announcement->enabled);
    // The ios entry is not an object and is dropped, which leaves the macos one.
    QCOMPARE(config->update->latest.size(), size_t(1));
    // The version is a number, not text, so it falls back to 0.0.0; in the same way "yes" is not a
    // boolean and leaves force false.
    QCOMPARE(config->update->getForPlatform()->version, QStringLiteral("0.0.0"));
    QVERIFY(!config->update->getForPlatform()->force);
    QCOMPARE(config->routingRules->version, qint64(1));
    QCOMPARE(config->routingRules->url, QString());
    QCOMPARE(config->routingRules->urls, (QStringList{"u1", "u2"}));
    QVERIFY(!config->routingRules->sha256);
    QVERIFY(!config->contact);
    // What the cache writes reads back the same.
    QCOMPARE(RemoteConfig::fromJson(config->toJson()), config);
  }

  void fingerprint() {
    Announcement a;
    a.title = "T";
    a.content = "C";
    // Without an id, the title and content joined by a line break identify the announcement.
    QCOMPARE(a.fingerprint(), QStringLiteral("T\nC"));
    a.title.reset();
    // The line break stays when the title is missing, so a lone content cannot look like a lone
    // title.
    QCOMPARE(a.fingerprint(), QStringLiteral("\nC"));
    a.id = "9";
    // Once an id is set it replaces the text altogether, so editing the title or content no longer
    // changes the fingerprint.
    QCOMPARE(a.fingerprint(), QStringLiteral("9"));
  }

  // The backup address decides whether there is a contact at all, while a bad mirror or Telegram
  // link costs just that one field. Addresses must be plain https origins and come back in one
  // form, with a closing slash.
  void contact_data() {
    QTest::addColumn<QString>("backupIn");
    QTest::addColumn<QString>("mirrorIn");    // "" → not given
    QTest::addColumn<QString>("telegramIn");  // "" → not given
    QTest::addColumn<QString>("backupUrl");   // "" → no contact
    QTest::addColumn<QString>("mirror");      // "" → absent
    QTest::addColumn<QString>("telegram");    // "" → the built-in link
    QTest::newRow("plain origin") << "https://b.test" << "" << "https://t.me/velloran_help" << "https://b.test/"
                                  << "" << "https://t.me/velloran_help";
    // A port does not cause a refusal; the address is rebuilt without it.
    QTest::newRow("port is not kept") << "https://b.test:8443/" << "" << "" << "https://b.test/" << "" << "";
    QTest::newRow("http drops the contact") << "http://b.test/" << "" << "" << "" << "" << "";
    QTest::newRow("a path drops the contact") << "https://b.test/x" << "" << "" << "" << "" << "";
    QTest::newRow("a query drops the contact") << "https://b.test/?a=1" << "" << "" << "" << "" << "";
    QTest::newRow("user info drops the contact") << "https://u@b.test/" << "" << "" << "" << "" << "";
    QTest::newRow("bad mirror only drops the mirror") << "https://b.test" << "https://m.test/p" << ""
                                                      << "https://b.test/" << "" << "";
    // The host is put in lower case, so M.test comes back as m.test.
    QTest::newRow("good mirror") << "https://b.test" << "https://M.test" << "" << "https://b.test/"
                                 << "https://m.test/" << "";
    // A handle of four characters is too short, and the built-in link takes its place.
    QTest::newRow("short telegram handle") << "https://b.test" << "" << "https://t.me/abcd" << "https://b.test/"
                                           << "" << "";
    QTest::newRow("telegram handle starting with a digit") << "https://b.test" << "" << "https://t.me/1abcdef"
                                                           << "https://b.test/" << "" << "";
    QTest::newRow("telegram link on another host") << "https://b.test" << "" << "https://evil.test/abcdef"
                                                   << "https://b.test/" << "" << "";
    QTest::newRow("telegram link with a path after the handle")
        << "https://b.test" << "" << "https://t.me/abcdef/x" << "https://b.test/" << "" << "";
  }
  void contact() {
    QFETCH(QString, backupIn);
    QFETCH(QString, mirrorIn);
    QFETCH(QString, telegramIn);
    QFETCH(QString, backupUrl);
    QFETCH(QString, mirror);
    QFETCH(QString, telegram);
    Json json = Json::object();
    json["backup_url"] = backupIn.toStdString();
    // The key is added just when the row has a value, so an empty column tests a missing member
    // and not an empty one.
    if (!mirrorIn.isEmpty()) json["backup_mirror_url"] = mirrorIn.toStdString();
    if (!telegramIn.isEmpty()) json["support_telegram_url"] = telegramIn.toStdString();
    const auto info = ContactInfo::tryParse(json);
    QCOMPARE(info.has_value(), !backupUrl.isEmpty());
    // With no contact there is nothing further to compare, and the lines below would dereference
    // an empty optional.
    if (!info) return;
    QCOMPARE(info->backupUrl, backupUrl);
    QCOMPARE(info->backupHost(), QUrl(backupUrl).host());
    QCOMPARE(info->backupMirrorUrl, mirror.isEmpty() ? std::nullopt : std::optional<QString>(mirror));
    // The support link is filled in even when none was given or it was refused, so the expected
    // value comes from builtInDefault and not from a copy in the table.
    QCOMPARE(info->supportTelegramUrl, telegram.isEmpty() ? ContactInfo::builtInDefault().supportTelegramUrl : telegram);
  }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file has to be
// included after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRemoteConfigRecords)
#include "test_remote_config_records.moc"

/*
 * Checks that link text is split into user info, host, port, query and fragment by two readers:
 * parseUri, which gives a Uri, and parseUriView, which gives a UriView. Both get the same table
 * and must accept the same links and agree on their pieces. The query test then checks decoding
 * and duplicate names, and that a moved view still finds its decoded parameters.
 */
#include <QtTest>

#include "utils/uri.h"

using namespace velloran;

class TestUri : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("fragment");
    // Only the host is changed, to lower case. User info and fragment keep their escapes, and "+"
    // stays "+" there.
    QTest::newRow("host lower-cased, escapes kept") << "vless://a%40b@Ex.COM:443/p?x=1#N%20a+b" << true << "a%40b"
                                                   << "ex.com" << 443 << "N%20a+b";
    // A missing port and an empty one after ":" both read as 0, not as a failure.
    QTest::newRow("no port") << "trojan://pw@host" << true << "pw" << "host" << 0 << "";
    QTest::newRow("empty port") << "trojan://pw@host:" << true << "pw" << "host" << 0 << "";
    QTest::newRow("ipv6 without brackets") << "tuic://u:p@[2001:DB8::1]:8443" << true << "u:p" << "2001:db8::1" << 8443
                                           << "";
    // The last "@" ends the user info, so "p@ss@h" splits into "p@ss" and "h".
    QTest::newRow("raw @ in password") << "trojan://p@ss@h:1" << true << "p@ss" << "h" << 1 << "";
    // The fragment is handed on undecoded, so "%zz" does no harm here. In the query the same "%zz"
    // makes the whole link fail, as a later row shows.
    QTest::newRow("bad fragment escape kept") << "trojan://pw@h:1#%zz" << true << "pw" << "h" << 1 << "%zz";
    QTest::newRow("port not a number") << "trojan://pw@h:12a" << false << "" << "" << 0 << "";
    // One above 65535, the highest port number.
    QTest::newRow("port too large") << "trojan://pw@h:65536" << false << "" << "" << 0 << "";
    QTest::newRow("unclosed ipv6") << "tuic://u@[::1:443" << false << "" << "" << 0 << "";
    QTest::newRow("space in host") << "trojan://pw@h st:1" << false << "" << "" << 0 << "";
    QTest::newRow("bad scheme") << "1ss://x@h:1" << false << "" << "" << 0 << "";
    QTest::newRow("bad query escape") << "vless://u@h:1?sni=%zz" << false << "" << "" << 0 << "";
    QTest::newRow("query escape not utf-8") << "vless://u@h:1?sni=%ff" << false << "" << "" << 0 << "";
  }
  void pieces() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const auto uri = parseUri(text);
    const auto view = parseUriView(text);
    QCOMPARE(uri.has_value(), ok);
    QCOMPARE(view.has_value(), ok);
    // The rows that must fail carry empty fillers in the other columns, and there is no value to
    // look into.
    if (!ok) return;
    QTEST(uri->userInfo, "userInfo");
    QTEST(uri->host, "host");
    QTEST(uri->port, "port");
    QTEST(uri->fragment, "fragment");
    QCOMPARE(view->userInfo.toString(), uri->userInfo);
    // The view lowers the host when asked through hostLower(); in the Uri it is lower-case
    // already.
    QCOMPARE(view->hostLower(), uri->host);
    QCOMPARE(view->port, uri->port);
    QCOMPARE(view->fragment.toString(), uri->fragment);
  }

  void queryDecoding() {
    const auto uri = parseUri(QStringLiteral("x://h?a=1+2&b=%2B&a=last&flag&e=&c=%E9%A6%99"));
    QVERIFY(uri);
    QCOMPARE(uri->param("a"), QStringLiteral("last"));  // the last duplicate wins
    QCOMPARE(uri->param("b"), QStringLiteral("+"));
    // A name without "=" counts as present with empty text, unlike "missing" below, which has no
    // value at all.
    QCOMPARE(uri->param("flag"), QString(""));
    QVERIFY(uri->param("flag").has_value());
    QCOMPARE(uri->param("e"), QString(""));
    QCOMPARE(uri->param("c"), QStringLiteral("香"));
    QVERIFY(!uri->param("missing"));
    // The order of the names asked for decides, not the order in the link: "missing" is skipped,
    // and "b" wins although "a" comes first in the query.
    QCOMPARE(uri->firstParam({"missing", "b", "a"}), QStringLiteral("+"));
    QCOMPARE(parseUri(QStringLiteral("x://h?q=a+b"))->param("q"), QStringLiteral("a b"));

    // The view reads the same parameters: decoded, the last duplicate winning.
    const QString text = QStringLiteral("x://h?a=1+2&b=%2B&a=last&flag&e=&c=%E9%A6%99&%61=key");
    const auto view = parseUriView(text);
    QVERIFY(view);
    QCOMPARE(view->param(QLatin1String("a"))->toString(), QStringLiteral("key"));  // "%61" is "a"
    QCOMPARE(view->param(QLatin1String("b"))->toString(), QStringLiteral("+"));
    QVERIFY(view->param(QLatin1String("flag")).has_value());
    QCOMPARE(view->param(QLatin1String("c"))->toString(), QStringLiteral("香"));
    QVERIFY(!view->param(QLatin1String("missing")));
    // "e" is present but empty, and that is enough to win over "b".
    QCOMPARE(view->firstParam({"missing", "e", "b"})->toString(), QString());

    // More escaped parameters than the view keeps beside it: each still reads its own text,
    // also in a moved copy.
    QString many = QStringLiteral("x://h?");
    // Parameter 0 is "k0=%E9%A6%99%2F0+v", which reads as "香/0 v". The closing "&" leaves an empty
    // piece at the end, which must not make the link fail.
    for (int i = 0; i < 40; ++i) many += u'k' + QString::number(i) + "=%E9%A6%99%2F" + QString::number(i) + "+v&";
    auto moved = parseUriView(many);
    QVERIFY(moved);
    // From here on only the copy is read. Decoded text that still pointed into the moved-from view
    // would show up in the loop below.
    const UriView copy = std::move(*moved);
    for (int i = 0; i < 40; ++i) {
      const QString key = QStringLiteral("k%1").arg(i);
      QCOMPARE(copy.param(QLatin1String(key.toLatin1()))->toString(), QStringLiteral("香/%1 v").arg(i));
    }
    QCOMPARE(copy.toUri().param(QStringLiteral("k39")), QStringLiteral("香/39 v"));
  }
};

QTEST_GUILESS_MAIN(TestUri)
#include "test_uri.moc"

/*
 * Runs checks on small helpers that prepare data for display: cleaned rich content, byte sizes,
 * money, dates, invite links and the balance state of a pending order. Most tests are tables,
 * where a row holds an input with its expected result and the test body compares the two. The
 * helpers are called directly and the tests keep no state between them, so their order does not
 * matter.
 */
#include <QtTest>
#include <stdexcept>

#include "utils/formatters.h"
#include "utils/invite_link.h"
#include "utils/json.h"
#include "utils/pending_order_balance.h"
#include "utils/rich_content.h"
#include "velloran_build_settings.h"

using namespace velloran;

class TestDisplayHelpers : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void richContent_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("htmlHas");     // substring the cleaned HTML must hold ("" = skip)
    QTest::addColumn<QString>("htmlLacks");   // substring it must not hold ("" = skip)
    QTest::addColumn<QString>("plain");  // "*" = skip
    QTest::newRow("markdown strong") << "  **b**  " << "<strong>b</strong>" << "" << "b";
    QTest::newRow("markdown table") << "|a|b|\n|-|-|\n|1|2|" << "<table>" << "" << "*";
    QTest::newRow("markdown strike") << "~~x~~ y" << "<del>x</del>" << "" << "x y";
    // The remaining tags become spaces before the blanks collapse, so the second line keeps one.
    QTest::newRow("html paragraphs") << "<p>a</p><p>b</p>" << "<p>a</p><p>b</p>" << "" << "a\n\n b";
    // The ampersand must be decoded first: &amp;lt; turns into &lt;, and the later step turns that
    // into a less-than sign. The non-breaking space ends up as a plain one.
    QTest::newRow("entities in order") << "<p>&amp;lt; &quot;q&quot; &#39;s&#39;&nbsp;x</p>" << "" << ""
                                       << "< \"q\" 's' x";
    // Tag names match in either case, and a break counts with or without slash or blank. A closing
    // li gives one line feed, and the tag after it leaves the single space.
    QTest::newRow("breaks and items") << "<ul><li>one</li><LI>two</LI></ul>x<BR/>y<br >z" << "" << ""
                                      << "one\n two\n x\ny\nz";
    // The closing p adds two line feeds to the four in the input, and the run is cut to two.
    QTest::newRow("line feed runs") << "<p>a</p>\n\n\n\n<p>b</p>" << "" << "" << "a\n\n b";
    QTest::newRow("tabs and spaces") << "<div>a \t\t b</div>" << "" << "" << "a b";
    // The script body goes together with its tags, even across line breaks.
    QTest::newRow("script") << "<p>x</p><SCRIPT type=\"a\">\nalert(1)\n</script><p>y</p><script>z</script>"
                            << "<p>y</p>" << "alert" << "x\n\n y";
    // The onclick value must vanish while the href beside it stays.
    QTest::newRow("event handlers") << "<a href=\"https://ok.example/\" onclick=\"steal()\" ONMOUSEOVER='x' onload=go>k</a>"
                                    << "href=\"https://ok.example/\"" << "steal" << "k";
    // The whole href goes, despite the blanks around the equals sign and before the scheme, which
    // leaves the tag with one blank.
    QTest::newRow("javascript links") << "<a HREF = \" JavaScript:alert(1)\">j</a><img src='javascript:x'>"
                                      << "<a >" << "javascript" << "j";
    QTest::newRow("blank") << " \n\t " << "" << "" << "";
    // Input that already holds tags is taken as HTML, so its asterisks stay literal.
    QTest::newRow("html untouched by markdown") << "<b>**not bold**</b>" << "**not bold**" << "<strong>"
                                                << "**not bold**";
  }
  void richContent() {
    QFETCH(QString, input);
    QFETCH(QString, htmlHas);
    QFETCH(QString, htmlLacks);
    QFETCH(QString, plain);
    const auto data = buildRichContentData(input);
    // An empty expectation skips the check, so a row cannot demand empty HTML; richContentEmpty
    // does that.
    if (!htmlHas.isEmpty()) QVERIFY2(data.html.contains(htmlHas), qPrintable(data.html));
    if (!htmlLacks.isEmpty()) QVERIFY2(!data.html.contains(htmlLacks, Qt::CaseInsensitive), qPrintable(data.html));
    if (plain != u"*") QCOMPARE(data.plainText, plain);
  }

  void richContentEmpty() {
    const auto data = buildRichContentData(QStringLiteral("   "));
    QVERIFY(data.html.isEmpty());
    QVERIFY(data.plainText.isEmpty());
  }

  void formatBytes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << qint64(-5) << "0 B";
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("512") << qint64(512) << "512 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    // 1536 / 1024 = 1.5. Two decimals appear from KB upwards, while plain bytes stay whole.
    QTest::newRow("1536") << qint64(1536) << "1.50 KB";
    QTest::newRow("1 GiB") << qint64(1073741824) << "1.00 GB";
    // TB is the largest unit, so 2048 TB is not carried further. The first factor is qint64, which
    // keeps the product from overflowing int.
    QTest::newRow("beyond TB") << qint64(1024) * 1024 * 1024 * 1024 * 2048 << "2048.00 TB";
  }
  void formatBytes() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Formatters::formatBytes(bytes), text);
  }

  void formatCurrency_data() {
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0";
    // Whole amounts drop their decimals, but 1250 keeps both digits as 12.50.
    QTest::newRow("1200") << qint64(1200) << "12";
    QTest::newRow("1250") << qint64(1250) << "12.50";
    // The cents are padded to two digits: 5 gives 0.05 and not 0.5.
    QTest::newRow("5") << qint64(5) << "0.05";
    QTest::newRow("negative") << qint64(-1250) << "-12.50";
  }
  void formatCurrency() {
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QCOMPARE(Formatters::formatCurrency(cents), text);
  }

  void formatDates() {
    QCOMPARE(Formatters::formatEpoch(0), QStringLiteral("—"));
    QCOMPARE(Formatters::formatEpoch(-10), QStringLiteral("—"));
    // Built from local time, so the expected day holds in any time zone as long as formatEpoch
    // uses local time too.
    const qint64 s = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)).toSecsSinceEpoch();
    QCOMPARE(Formatters::formatEpoch(s), QStringLiteral("2024-03-05"));
    // The year is not padded to four digits, unlike month and day to two.
    QCOMPARE(Formatters::formatDate(QDateTime(QDate(987, 1, 2), QTime(23, 4))), QStringLiteral("987-01-02 23:04"));
    // One second past 100,000,000 days of 86,400 seconds; this must throw and not return some
    // date.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, Formatters::formatEpoch(8'640'000'000'001));
  }

  void inviteLink() {
    // Scheme, host and port are kept, while path, query and fragment are dropped. The code is
    // trimmed.
    QCOMPARE(buildNativeInviteLink(QStringLiteral("  AB12  "), QStringLiteral("https://site.example:8443/path?x=1#f")),
             QStringLiteral("https://site.example:8443/?invite_code=AB12"));
    // Encoding stops an ampersand or equals sign in the code from splitting the query.
    QCOMPARE(buildNativeInviteLink(QStringLiteral("a b&c=d"), QStringLiteral("https://site.example")),
             QStringLiteral("https://site.example/?invite_code=a%20b%26c%3Dd"));
    // A blank code gives no link at all.
    QCOMPARE(buildNativeInviteLink(QStringLiteral("   "), QStringLiteral("https://site.example")), QString());
    QCOMPARE(buildNativeInviteLink(QStringLiteral("X")),
             QString::fromUtf8(build::kWebsiteOrigin) + QStringLiteral("/?invite_code=X"));
  }

  void pendingOrder_data() {
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("unused");
    // Amounts may arrive as text with blanks around them. The result is true for a positive
    // balance, a positive total and no balance used so far.
    QTest::newRow("unused balance") << qint64(500) << R"({"total_amount":" 1200 ","balance_amount":0})" << false << true;
    QTest::newRow("balance used") << qint64(500) << R"({"total_amount":1200,"balance_amount":300})" << false << false;
    QTest::newRow("no balance") << qint64(0) << R"({"total_amount":1200,"balance_amount":0})" << false << false;
    // A total that is not a number counts as nothing to pay.
    QTest::newRow("free order") << qint64(500) << R"({"total_amount":"abc"})" << false << false;
    // A null method does not count as started, and a missing balance_amount counts as none used.
    QTest::newRow("method null") << qint64(500) << R"({"total_amount":1,"payment_method":null})" << false << true;
    QTest::newRow("method set") << qint64(0) << R"({"payment_method":"alipay"})" << true << false;
    // Even an id of 0 counts as started, so the check cannot be a plain test for non-zero.
    QTest::newRow("payment id 0") << qint64(0) << R"({"payment_id":0})" << true << false;
  }
  void pendingOrder() {
    QFETCH(qint64, balance);
    QFETCH(QString, order);
    QFETCH(bool, started);
    QFETCH(bool, unused);
    const auto o = parseJson(order);
    // Guards the dereferences below: a row with broken JSON stops here.
    QVERIFY(o);
    QCOMPARE(PendingOrderBalance::paymentStarted(*o), started);
    QCOMPARE(PendingOrderBalance::unused(balance, *o), unused);
  }
};

// Creates only a core application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDisplayHelpers)
#include "test_display_helpers.moc"

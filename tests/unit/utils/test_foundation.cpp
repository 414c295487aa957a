/*
 * Checks JSON and lenient number reading, strict base64 and percent decoding, a SHA-256 digest,
 * coroutine timeouts, joined operations and preferences kept in a JSON file. Qt Test calls a
 * "_data" slot first to build a table, then the slot of the same name once per row, which fetches
 * its columns by name. The decoder tests send one input through several overloads, so that these
 * cannot drift apart. The coroutine tests run on a ManualClock, whose time the test moves by hand,
 * so deadlines can be checked to the last unit.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "json_same.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/encoding.h"
#include "utils/json.h"
#include "utils/preference_store.h"

using namespace velloran;

class TestFoundation : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void lenientInt_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("int") << "7" << qint64(7);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The same holds for a number in
    // text, where "1.5" gives 2.
    QTest::newRow("half up") << "2.5" << qint64(3);
    QTest::newRow("half away negative") << "-2.5" << qint64(-3);
    QTest::newRow("true") << "true" << qint64(1);
    QTest::newRow("false") << "false" << qint64(0);
    // Spaces around a number in text are ignored, but what is left must be a number in full:
    // "12abc" gives 0, not 12.
    QTest::newRow("text") << "\" 12 \"" << qint64(12);
    QTest::newRow("text fraction") << "\"1.5\"" << qint64(2);
    QTest::newRow("bad text") << "\"12abc\"" << qint64(0);
    QTest::newRow("text inf") << "\"inf\"" << qint64(0);
    QTest::newRow("null") << "null" << qint64(0);
    QTest::newRow("object") << "{}" << qint64(0);
    // Numbers beyond 64 bits stop at the nearer end of the range. Casting such a double straight
    // to qint64 would be undefined behaviour.
    QTest::newRow("huge") << "1e300" << std::numeric_limits<qint64>::max();
    QTest::newRow("huge negative") << "-1e300" << std::numeric_limits<qint64>::min();
  }
  void lenientInt() {
    QFETCH(QString, json);
    QFETCH(qint64, expected);
    auto v = parseJson(json);
    QVERIFY(v);
    QCOMPARE(toLenientInt(*v), expected);
  }

  void jsonKeepsOrderAndNumberKinds() {
    auto v = parseJson(QStringLiteral(R"({"b":1,"a":1.0,"c":null})"));
    QVERIFY(v);
    // 1 and 1.0 are equal as values, so the kinds are asked for separately. If "a" were read as an
    // integer, the dump below would lose its ".0".
    QVERIFY((*v)["b"].is_number_integer());
    QVERIFY((*v)["a"].is_number_float());
    QVERIFY((*v)["c"].is_null());
    QVERIFY(!v->contains("d"));
    QCOMPARE(dumpJsonQ(*v), QStringLiteral(R"({"b":1,"a":1.0,"c":null})"));
    QVERIFY(!parseJson(QStringLiteral("{bad")));
  }

  // parseJson reads a flat object in one pass and builds the rest at final sizes: its document
  // is the library's own in every kind and order, and it fails where the library fails.
  void jsonAsTheLibraryReadsIt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("flat object") << QByteArray(R"( {"v":"2", "port":443, "aid":-0, "ok":true, "no":false, "x":null} )");
    // The later value goes into the place the key first took: {"a":"last","b":2}.
    QTest::newRow("repeated key keeps its place") << QByteArray(R"({"a":1,"b":2,"a":"last"})");
    QTest::newRow("empty object and key") << QByteArray(R"({"":{}})");
    // The number of digits alone does not settle the kind. 999999999999999999 fits a signed 64-bit
    // integer, 9999999999999999999 only an unsigned one, and 18446744073709551616, which is 2^64,
    // fits neither and has to become a floating-point number.
    QTest::newRow("18, 19 and 20 digits") << QByteArray(R"({"a":999999999999999999,"b":9999999999999999999,"c":18446744073709551616})");
    // The first value is one below the smallest signed 64-bit integer, the second is that integer
    // itself.
    QTest::newRow("signed beyond 64 bits") << QByteArray(R"({"a":-9223372036854775809,"b":-9223372036854775808})");
    QTest::newRow("fractions and exponents") << QByteArray(R"({"a":1.0,"b":1e2,"c":-0.5E-3})");
    QTest::newRow("escapes and text beyond ASCII") << QByteArray("{\"a\":\"\\u00e9\\n\\/\",\"b\":\"\xe9\xa6\x99 \xf0\x9f\x87\xad\"}");
    QTest::newRow("nested containers") << QByteArray(R"({"a":[1,{"b":[]}],"c":{"d":{"a":2,"a":3}}})");
    QTest::newRow("a list or a scalar at the top") << QByteArray(R"([{"a":1},2,"x"])");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}");
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})");
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    QTest::newRow("word run on") << QByteArray(R"({"a":truex})");
    QTest::newRow("control character in text") << QByteArray("{\"a\":\"x\ty\"}");
    // ED A0 80 would be the surrogate U+D800, which UTF-8 does not allow.
    QTest::newRow("bad UTF-8 in text") << QByteArray("{\"a\":\"\xed\xa0\x80\"}");
    // C0 AF spells "/" in two bytes; UTF-8 takes only the shortest form, the single byte 2F.
    QTest::newRow("overlong UTF-8 in text") << QByteArray("{\"a\":\"\xc0\xaf\"}");
    QTest::newRow("text after the document") << QByteArray(R"({"a":1} x)");
    QTest::newRow("nothing") << QByteArray("  ");
  }
  void jsonAsTheLibraryReadsIt() {
    QFETCH(QByteArray, text);
    // The view borrows the bytes of text, so text must stay alive and unchanged while both parsers
    // read it.
    const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
    const auto ours = parseJson(view);
    // No callback and no exceptions: text that is not JSON gives a discarded value, which the next
    // check sets against an empty result from parseJson.
    const Json theirs = Json::parse(view.begin(), view.end(), nullptr, false);
    QCOMPARE(ours.has_value(), !theirs.is_discarded());
    if (ours) QVERIFY2(test::sameJson(*ours, theirs), dumpJson(*ours).c_str());
  }

  void base64Strict_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("padded") << QByteArray("aGk=") << true << QByteArray("hi");
    QTest::newRow("unpadded") << QByteArray("aGk") << false << QByteArray();
    // "-", "_" and "8" stand for 62, 63 and 60. Their 18 bits give the bytes FB FF and two spare
    // bits. "+/8=" in the next row must give the same bytes.
    QTest::newRow("url alphabet") << QByteArray("-_8=") << true << QByteArray("\xfb\xff", 2);
    QTest::newRow("std alphabet") << QByteArray("+/8=") << true << QByteArray("\xfb\xff", 2);
    QTest::newRow("line break") << QByteArray("aG\nk") << false << QByteArray();
    QTest::newRow("inner padding") << QByteArray("a=k=") << false << QByteArray();
    QTest::newRow("empty") << QByteArray("") << true << QByteArray();
  }
  void base64Strict() {
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, decoded);
    auto out = base64DecodeStrict(input);
    QCOMPARE(out.has_value(), ok);
    if (ok) QCOMPARE(*out, decoded);
    ByteBuffer buffer(3, 'x');  // replaced, not appended to
    // This overload reports failure by its return value and writes into the caller's buffer. The
    // buffer starts with three bytes of other content, so leftovers would show in the comparison
    // below.
    QCOMPARE(base64DecodeStrict(QString::fromLatin1(input), buffer), ok);
    if (ok) QCOMPARE(QByteArrayView(buffer.constData(), buffer.size()), decoded);
    // The standard variant takes "+" and "/" only, while base64DecodeStrict takes both alphabets.
    // The input is fixed, so this check is the same for each row.
    QVERIFY(!base64DecodeStandardStrict("-_8="));
  }

  void percentDecode_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "abc" << false << true << "abc";
    QTest::newRow("escape") << "a%20b%2B" << false << true << "a b+";
    QTest::newRow("plus kept") << "a+b" << false << true << "a+b";
    QTest::newRow("plus space") << "a+b" << true << true << "a b";
    // Three escapes make one character: the bytes are gathered first and then read as UTF-8, not
    // turned into characters one by one.
    QTest::newRow("utf8") << "%E9%A6%99" << false << true << QString::fromUtf8("香");
    QTest::newRow("bad escape") << "%zz" << false << false << "";
    QTest::newRow("truncated") << "ab%2" << false << false << "";
    QTest::newRow("bad utf8") << "%FF" << false << false << "";
    QTest::newRow("raw text beyond ASCII with an escape") << QString::fromUtf8("香%20港") << false << true
                                                          << QString::fromUtf8("香 港");
    // %C3 opens a two-byte sequence. The raw "é" after it is C3 A9 in UTF-8, and C3 cannot
    // continue a sequence, so the whole text is refused.
    QTest::newRow("escape that needs the raw text after it") << QString::fromUtf8("%C3é") << false << false << "";
    QTest::newRow("byte order mark dropped") << "%EF%BB%BFa" << false << true << "a";
    // 800 characters go in and 400 come out.
    QTest::newRow("longer than the stack buffers") << QString("%41b").repeated(200) << false << true
                                                   << QString("Ab").repeated(200);
  }
  void percentDecode() {
    QFETCH(QString, input);
    QFETCH(bool, plus);
    QFETCH(bool, ok);
    QFETCH(QString, decoded);
    // The QString and QStringView overloads must agree, on refusals as well as on text.
    for (const auto &out : {percentDecodeStrict(input, plus), percentDecodeStrict(QStringView(input), plus)}) {
      QCOMPARE(out.has_value(), ok);
      if (ok) QCOMPARE(*out, decoded);
    }
    // Appended to what the buffer holds.
    TextBuffer buffer;
    // The three characters put in first must still stand before the decoded text. After a refusal
    // only the return value is checked, not what the buffer holds.
    buffer.append(u"pre", 3);
    QCOMPARE(appendPercentDecoded(input, plus, buffer), ok);
    if (ok) QCOMPARE(QStringView(buffer.constData(), buffer.size()), QString("pre" + decoded));
  }

  // Base64 whose "=" may be missing, read as UTF-8 text; ASCII goes straight into the text.
  void base64TextWithoutPadding_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("padding dropped") << "aGk" << true << "hi";
    QTest::newRow("padding kept") << "aGk=" << true << "hi";
    // Two symbols carry 12 bits. The first eight make "h", and the last four, 0110 here, are
    // dropped although they are not zero.
    QTest::newRow("two symbols") << "aG" << true << "h";
    // Five symbols are one full group of four and one more. That last symbol has six bits, too few
    // for a byte, so no padding could complete it.
    QTest::newRow("one symbol over a quantum") << "aGlhb" << false << "";
    QTest::newRow("padding inside") << "a=k" << false << "";
    QTest::newRow("beyond ASCII") << "5pys" << true << QString::fromUtf8("本");
    // "_w" decodes to the single byte FF, which never occurs in UTF-8. The base64 is fine; the
    // text is what fails.
    QTest::newRow("not UTF-8") << "_w" << false << "";
    QTest::newRow("a symbol beyond ASCII") << QString::fromUtf8("aé") << false << "";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("longer than the stack buffers") << QString("5pys").repeated(200) << true
                                                   << QString::fromUtf8("本").repeated(200);
  }
  void base64TextWithoutPadding() {
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QString, decoded);
    const auto out = base64DecodeUtf8Padded(input);
    QCOMPARE(out.has_value(), ok);
    if (ok) QCOMPARE(*out, decoded);
    TextBuffer buffer;
    buffer.append(u"pre", 3);
    QCOMPARE(appendBase64DecodedUtf8Padded(input, buffer), ok);
    if (ok) QCOMPARE(QStringView(buffer.constData(), buffer.size()), QString("pre" + decoded));
  }

  void sha256() {
    // The published test digest for "abc". The comparison is case-sensitive, so the hex digits
    // must come out in lower case.
    QCOMPARE(sha256HexOfText(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  }

  void withTimeoutOnManualClock() {
    ManualClock clock;
    // The clock comes in as a parameter, not as a capture: a coroutine keeps its parameters in its
    // own frame, while captures live in the lambda object and end with it.
    auto slow = [](Clock &c) -> QCoro::Task<int> {
      co_await c.sleep(5000);
      co_return 1;
    };
    bool timedOut = false;
    bool finished = false;
    // This lambda captures by reference, so it has to stay a named variable that outlives the
    // coroutine it starts.
    auto runner = [&]() -> QCoro::Task<> {
      try {
        co_await withTimeout(slow(clock), 1000, clock);
      } catch (const TimeoutError &) {
        timedOut = true;
      }
      finished = true;
    };
    auto t = runner();
    // One unit short of the deadline of 1000, then exactly on it: the timeout must come neither
    // early nor late.
    clock.advance(999);
    QVERIFY(!finished);
    clock.advance(1);
    QVERIFY(finished);
    QVERIFY(timedOut);
    clock.advance(5000);  // the abandoned task finishes without touching anything
  }

  void withTimeoutPassesValueAndErrors() {
    ManualClock clock;
    auto quick = [](Clock &c) -> QCoro::Task<int> {
      co_await c.sleep(10);
      co_return 42;
    };
    auto failing = [](Clock &c) -> QCoro::Task<int> {
      co_await c.sleep(10);
      throw std::runtime_error("boom");
    };
    int value = 0;
    QString error;
    auto runner = [&]() -> QCoro::Task<> {
      value = co_await withTimeout(quick(clock), 1000, clock);
      try {
        co_await withTimeout(failing(clock), 1000, clock);
      } catch (const std::runtime_error &e) {
        error = e.what();
      }
    };
    auto t = runner();
    // The first step ends the quick task at 10. Only then does the failing task start, so its own
    // sleep is due at 20.
    clock.advance(10);
    clock.advance(10);
    QCOMPARE(value, 42);
    QCOMPARE(error, QStringLiteral("boom"));
    QCOMPARE(clock.pendingTimers(), 0);  // deadlines are cancelled once the task ends
  }

  void singleFlightJoinsRunningOperation() {
    ManualClock clock;
    SingleFlight<int> flight;
    int starts = 0;
    auto op = [&]() -> QCoro::Task<int> {
      ++starts;
      co_await clock.sleep(100);
      // The count is read after the sleep. Two separate runs would both have raised it by then,
      // and the results would be 2 and 2, not 1 and 1.
      co_return starts;
    };
    std::vector<int> results;
    auto caller = [&]() -> QCoro::Task<> { results.push_back(co_await flight.run(op)); };
    auto a = caller();
    auto b = caller();
    QVERIFY(flight.isRunning());
    clock.advance(100);
    QCOMPARE(starts, 1);
    QCOMPARE(results, (std::vector<int>{1, 1}));
    // The first run is over, so this call must start a new one and not receive the old result
    // again.
    auto c = caller();
    clock.advance(100);
    QCOMPARE(starts, 2);
    QCOMPARE(results.back(), 2);
  }

  void preferenceFileRoundTrip() {
    QTemporaryDir dir;
    // The new temporary directory has no "prefs" folder, so the store has to create it for the
    // first write to succeed.
    const QString path = dir.filePath("prefs/preferences.json");
    {
      JsonFilePreferenceStore store(path);
      QVERIFY(store.setString("last_read_notice_id@a@b.c", "x"));
      QVERIFY(store.setInt("big", 1'700'000'000'000'123));
      QVERIFY(store.setBool("tun_mode_enabled", true));
      QVERIFY(store.setString("gone", "y"));
      QVERIFY(store.remove("gone"));
    }
    JsonFilePreferenceStore reread(path);
    QCOMPARE(reread.getString("last_read_notice_id@a@b.c"), std::optional<QString>("x"));
    QCOMPARE(reread.getInt("big"), std::optional<qint64>(1'700'000'000'000'123));
    QCOMPARE(reread.getBool("tun_mode_enabled"), std::optional<bool>(true));
    QVERIFY(!reread.contains("gone"));
    QVERIFY(!reread.getString("big"));  // wrong type reads as absent
    // Of the permission bits, only reading by the group and by others is checked; neither may be
    // set.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    QFile corrupt(dir.filePath("bad.json"));
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("{not json");
    corrupt.close();
    // A file that is not JSON must not stop the store from opening: it then reads as one without
    // entries.
    JsonFilePreferenceStore fromCorrupt(dir.filePath("bad.json"));
    QVERIFY(!fromCorrupt.contains("anything"));
  }
};

// Runs the slots under a QCoreApplication, without a display. The moc output is included after it
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestFoundation)
#include "test_foundation.moc"

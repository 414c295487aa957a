/*
 * Drives AppApi against fakes for the transport, the server origin, the failure reporter and both
 * stores, and checks the requests sent as well as the answers returned. FakeTransport plays back
 * the outcomes in its script and records each request. An ordinary call looks up an origin and
 * goes out; after a transport failure some calls force a new origin and go out once more, and a
 * call that fails for good is reported once. startTask leaves the value or exception in an outcome
 * object, so the time-limit tests can start a call, move a ManualClock by hand and look at the
 * state in between.
 */
#include <QtTest>

#include "api_fakes.h"
#include "coro_test.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api.h"
#include "services/backend/device_id.h"
#include "task_outcome.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"
#include "velloran_build_settings.h"

using namespace velloran;
using namespace velloran::test;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;
// This has the form DeviceId accepts, so the planted id is used as it stands and the expected
// headers can be constants.
const QByteArray kDevice = "0123456789abcdef0123456789abcdef";
const QByteArray kUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Safari/537.36";
const QByteArray kAccept = "application/json, text/plain, */*";

// Tasks are always created before they are awaited, never inside a co_await expression:
// GCC 12 destroys temporaries of such expressions twice.
template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
  // The answer is thrown away, but an exception still passes through to whoever awaits the
  // returned task.
  co_await std::move(task);
}

// Turns a typed answer into text, so that one table can cover calls with different return types.
// Both parameters are taken by value: they then live in the coroutine frame, where references
// could dangle once the caller's expression has ended.
template <typename T, typename F>
QCoro::Task<QString> mapped(QCoro::Task<T> task, F toText) {
  T value = co_await std::move(task);
  co_return toText(value);
}

// One call of the client by name, so retry rules can be tabled.
QCoro::Task<void> callByName(AppApi &api, const QString &name) {
  if (name == "getProfile") return drop(api.getProfile());
  if (name == "getSubscriptionContent") return drop(api.getSubscriptionContent());
  if (name == "login") return drop(api.login("a@b.c", "pw"));
  if (name == "register") return drop(api.registerAccount("a@b.c", "pw", "1", std::nullopt));
  if (name == "sendEmailCode") return drop(api.sendEmailCode("a@b.c"));
  // resetPassword() already returns a task without a value, so it needs no drop() around it.
  if (name == "resetPassword") return api.resetPassword("a@b.c", "1", "pw");
  if (name == "ticketLogin") return drop(api.ticketLogin("t"));
  if (name == "createOrder") return drop(api.createOrder(1, "month_price", std::nullopt));
  if (name == "updateNoticeReadWatermark") return drop(api.updateNoticeReadWatermark(3));
  if (name == "setWalletAutoRenew") return drop(api.setWalletAutoRenew(true));
  // qFatal() ends the process, so a misspelled name in a table cannot pass as a test, and no
  // return is needed after it.
  qFatal("unknown call");
}

// Compares names byte by byte, so the case must match what AppApi writes. The first match wins,
// and a missing header gives a null QString.
QString headerValue(const HttpRequest &r, const QByteArray &name) {
  for (const auto &[n, v] : r.headers)
    if (n == name) return QString::fromUtf8(v);
  return {};
}

}  // namespace

class TestAppApi : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs;
  MemorySecureStore secure;
  FakeTransport transport;
  FakeOriginProvider origins;
  RecordingReporter reporter;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs;
  std::unique_ptr<ScopedSecureStore> scopedSecure;
  std::unique_ptr<ScopedOrigin> scopedOrigin;
  std::unique_ptr<ScopedReporter> scopedReporter;
  std::unique_ptr<ScopedTransport> scopedTransport;

 private Q_SLOTS:
  void init() {
    prefs = MemoryPreferenceStore();
    secure = MemorySecureStore();
    transport.script.clear();
    transport.requests.clear();
    origins = FakeOriginProvider();
    reporter = RecordingReporter();
    // A valid id is planted before each test so that requests carry a known device header;
    // otherwise a random one would be generated.
    prefs.values[DeviceId::kPreferenceKey] = QString::fromLatin1(kDevice);
    scopedPrefs = std::make_unique<ScopedPreferenceStore>(prefs);
    scopedSecure = std::make_unique<ScopedSecureStore>(secure);
    scopedOrigin = std::make_unique<ScopedOrigin>(&origins);
    scopedReporter = std::make_unique<ScopedReporter>(&reporter);
    scopedTransport = std::make_unique<ScopedTransport>(&transport);
    // Token and device id are cached outside the AppApi instance, so without these resets the
    // previous row's values would reach this row's requests.
    ApiConfig::resetCacheForTesting();
    DeviceId::resetCacheForTesting();
  }
  void cleanup() {
    scopedTransport.reset();
    scopedReporter.reset();
    scopedOrigin.reset();
    scopedSecure.reset();
    scopedPrefs.reset();
  }

  // ------------------------------------------------------------ headers

  void headers_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("storedToken");  // "<none>": no item
    QTest::addColumn<Headers>("expected");
    const QByteArray client = "macos/" + QByteArray(build::kAppVersion);
    // The lists are compared as a whole, so the order of headers counts as well as their content.
    // The other lists copy this one and append: a GET with a session has five headers, a POST with
    // a session six.
    const Headers base = {{"Accept", kAccept}, {"User-Agent", kUserAgent}, {"X-Velloran-Device", kDevice},
                          {"X-Velloran-Client", client}};
    Headers get = base;
    get.append({QByteArray("Authorization"), QByteArray("Bearer tok-1")});
    Headers post = base;
    post.append({QByteArray("Content-Type"), QByteArray("application/json")});
    Headers postSession = post;
    postSession.append({QByteArray("Authorization"), QByteArray("Bearer tok-1")});
    // The store holds "tok-1" in this row, yet the request must carry the token passed as argument
    // and not the stored one.
    Headers discard = base;
    discard.append({QByteArray("Authorization"), QByteArray("Bearer other-token")});
    // The upload carries no session, device or client header, even with a token stored, and it
    // places Content-Type ahead of User-Agent.
    const Headers upload = {{"Accept", kAccept}, {"Content-Type", "application/json"}, {"User-Agent", kUserAgent}};
    QTest::newRow("GET with session") << "get" << "tok-1" << get;
    QTest::newRow("GET, empty token: no Authorization") << "get" << "" << base;
    QTest::newRow("GET, no token") << "get" << "<none>" << base;
    QTest::newRow("sign-in POST without session") << "login" << "tok-1" << post;
    QTest::newRow("POST with session") << "createOrder" << "tok-1" << postSession;
    QTest::newRow("session discard: given token only") << "discard" << "tok-1" << discard;
    QTest::newRow("client-error upload: three headers") << "clientError" << "tok-1" << upload;
  }
  void headers() {
    QFETCH(QString, call);
    QFETCH(QString, storedToken);
    QFETCH(Headers, expected);
    // The token goes straight into the store and not through setSessionToken(), so the request has
    // to read it from there.
    if (storedToken != "<none>") secure.items[ApiConfig::kSecureItemKey] = storedToken;
    // No script is set, so these rows rely on the fake transport answering with a success of its
    // own; the upload row checks for true.
    AppApi api;
    if (call == "get") runTask(api.getProfile());
    else if (call == "login") runTask(api.login("a@b.c", "pw"));
    else if (call == "createOrder") runTask(api.createOrder(1, "m", std::nullopt));
    else if (call == "discard") runTask(api.discardLoginSession("other-token"));
    else QVERIFY(runTask(api.postClientError(Json{{"kind", "crash"}})));
    QCOMPARE(transport.requests.size(), size_t(1));
    QCOMPARE(transport.requests[0].headers, expected);
  }

  void missingDeviceIdLeavesHeaderOut() {
    // Removing the planted id and refusing writes leaves DeviceId with nothing to offer. The
    // request must still go out, just without the header.
    prefs.values.clear();
    prefs.failWrites = true;  // no id can be stored
    AppApi api;
    runTask(api.getProfile());
    QCOMPARE(headerValue(transport.requests[0], "X-Velloran-Device"), QString());
    prefs.failWrites = false;
    runTask(api.getProfile());  // the next request tries again
    QVERIFY(DeviceId::isValid(headerValue(transport.requests[1], "X-Velloran-Device")));
  }

  // ------------------------------------------------------------ URLs

  void buildUri_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QueryItems>("query");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://a.example" << "/wallet" << QueryItems() << "https://a.example/api/app/v1/wallet";
    QTest::newRow("one trailing slash removed") << "https://a.example/" << "/wallet" << QueryItems()
                                                << "https://a.example/api/app/v1/wallet";
    QTest::newRow("only one slash removed") << "https://a.example//" << "/wallet" << QueryItems()
                                            << "https://a.example//api/app/v1/wallet";
    // Reserved characters inside a value are escaped so that they cannot split the query: "&"
    // becomes %26, "=" %3D and "+" %2B. A space becomes %20, and "é" its two UTF-8 bytes, %C3%A9.
    QTest::newRow("query values encoded")
        << "http://127.0.0.1:8080" << "/content/help/articles" << QueryItems{{"language", "zh CN&x=1+2/é"}}
        << "http://127.0.0.1:8080/api/app/v1/content/help/articles?language=zh%20CN%26x%3D1%2B2%2F%C3%A9";
    QTest::newRow("query order kept") << "https://a.example" << "/p" << QueryItems{{"plan_id", "7"}, {"period", "month_price"}}
                                      << "https://a.example/api/app/v1/p?plan_id=7&period=month_price";
    // The path is used as given: ".." is not resolved, and "%2F" is neither decoded nor escaped
    // again to "%252F".
    QTest::newRow("order reference unescaped") << "https://a.example" << "/commerce/orders/VO1/../x%2F" << QueryItems()
                                               << "https://a.example/api/app/v1/commerce/orders/VO1/../x%2F";
  }
  void buildUri() {
    QFETCH(QString, origin);
    QFETCH(QString, path);
    QFETCH(QueryItems, query);
    QFETCH(QString, expected);
    origins.origins = {origin};
    AppApi api;
    // An empty query in the table is passed as nullopt, and the expected URL then has no trailing
    // "?".
    const QUrl url = runTask(api._buildUri(path, query.isEmpty() ? std::nullopt : std::optional<QueryItems>(query)));
    // The encoded form is compared because toString() would turn some escapes, such as %20, back
    // into readable characters and hide a difference.
    QCOMPARE(QString::fromUtf8(url.toEncoded()), expected);
  }

  // ------------------------------------------------------------ decoding and error bodies

  void decode_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << QByteArray(" \r\n\t") << true << "{}";
    QTest::newRow("empty") << QByteArray() << true << "{}";
    // Key order and number kind survive: "b" stays ahead of "a", and 2.0 does not become 2.
    QTest::newRow("object kept with order") << QByteArray("{\"b\":1,\"a\":2.0}") << true << "{\"b\":1,\"a\":2.0}";
    // Anything that is valid JSON but not an object is put under "data", so callers can rely on
    // getting an object.
    QTest::newRow("array wrapped") << QByteArray("[1,2]") << true << "{\"data\":[1,2]}";
    QTest::newRow("scalar wrapped") << QByteArray("\"x\"") << true << "{\"data\":\"x\"}";
    QTest::newRow("null wrapped") << QByteArray("null") << true << "{\"data\":null}";
    QTest::newRow("invalid") << QByteArray("{bad") << false << "";
    QTest::newRow("html") << QByteArray("<html>oops</html>") << false << "";
    // The whole body has to be one JSON value; a valid beginning is not enough.
    QTest::newRow("trailing garbage") << QByteArray("{} x") << false << "";
  }
  void decode() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    transport.script.push_back(FakeTransport::respond(200, body));
    AppApi api;
    auto out = startTask(api._get("/x"));
    // An undelayed fake answers at once, so the call must be complete by the time startTask()
    // returns.
    QVERIFY(out->done);
    if (ok) {
      QVERIFY(!out->error);
      QCOMPARE(dumpJsonQ(*out->value), expected);
    } else {
      QVERIFY(out->errorAs<ApiFormatError>());
    }
  }

  void errorBodies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");  // "<absent>"
    // The code is trimmed, so " coupon.invalid " arrives as "coupon.invalid". Message and code are
    // judged separately, and a bad one does not spoil the other.
    QTest::newRow("message and code") << 422 << QByteArray("{\"error\":{\"message\":\"Bad coupon\",\"code\":\" coupon.invalid \"}}")
                                      << "Bad coupon" << "coupon.invalid";
    QTest::newRow("blank code") << 400 << QByteArray("{\"error\":{\"message\":\"Nope\",\"code\":\"   \"}}") << "Nope" << "<absent>";
    // A numeric code is turned into text, unlike a numeric message, which is replaced by "Request
    // failed" two rows below.
    QTest::newRow("numeric code") << 409 << QByteArray("{\"error\":{\"message\":\"x\",\"code\":42}}") << "x" << "42";
    QTest::newRow("null code") << 400 << QByteArray("{\"error\":{\"message\":\"x\",\"code\":null}}") << "x" << "<absent>";
    QTest::newRow("message not text") << 401 << QByteArray("{\"error\":{\"message\":7,\"code\":\"auth.unauthorized\"}}")
                                      << "Request failed" << "auth.unauthorized";
    QTest::newRow("error not an object") << 500 << QByteArray("{\"error\":\"boom\"}") << "Request failed" << "<absent>";
    // A body that is not JSON must not raise a format error here: the HTTP status is kept and the
    // default message used.
    QTest::newRow("html page") << 502 << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>")
                               << "Request failed" << "<absent>";
    QTest::newRow("blank body") << 503 << QByteArray() << "Request failed" << "<absent>";
  }
  void errorBodies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, code);
    transport.script.push_back(FakeTransport::respond(status, body));
    AppApi api;
    auto out = startTask(api.getProfile());
    QVERIFY(out->done);
    const auto *e = out->errorAs<AppApiException>();
    QVERIFY(e);
    QCOMPARE(e->statusCode, status);
    QCOMPARE(e->message, message);
    QCOMPARE(e->code.value_or("<absent>"), code);
    // what() carries just the type name, without the server's message or code.
    QCOMPARE(QString(e->what()), QString("AppApiException"));
    QCOMPARE(transport.requests.size(), size_t(1));  // an HTTP error is never retried
    // The server did answer, so this is no network failure and the reporter hears nothing.
    QVERIFY(reporter.reports.empty());
  }

  void successStatusWithErrorBodyIsSuccess() {
    // 399 is the last status treated as success, as 400 is already an error above. The status
    // alone decides; an "error" object in the body is passed on as data.
    transport.script.push_back(FakeTransport::respond(399, "{\"error\":{\"message\":\"x\",\"code\":\"y\"}}"));
    AppApi api;
    const Json answer = runTask(api.getProfile());
    QCOMPARE(dumpJsonQ(answer), QString("{\"error\":{\"message\":\"x\",\"code\":\"y\"}}"));
  }

  void subscriptionContentIsRawText() {
    transport.script.push_back(FakeTransport::respond(200, "vmess://abc\n[not json"));
    // Success bodies skip JSON decoding for this call, but an error body is still parsed for its
    // message and code.
    transport.script.push_back(FakeTransport::respond(403, "{\"error\":{\"message\":\"gone\",\"code\":\"subscription.renewal_required\"}}"));
    AppApi api;
    QCOMPARE(runTask(api.getSubscriptionContent()), QString("vmess://abc\n[not json"));
    auto out = startTask(api.getSubscriptionContent());
    const auto *e = out->errorAs<AppApiException>();
    QVERIFY(e);
    QCOMPARE(e->statusCode, 403);
    QCOMPARE(e->code.value_or(""), QString("subscription.renewal_required"));
  }

  void largeAndDeepBodies() {
    // A 12 MB answer decodes; a deeply nested one fails or decodes, but does not crash.
    QByteArray big = "{\"data\":{\"blob\":\"" + QByteArray(12 * 1024 * 1024, 'a') + "\"}}";
    transport.script.push_back(FakeTransport::respond(200, big));
    // 200,000 nested arrays would exhaust the stack of a careless recursive parser or destructor.
    // The test asks only that the call ends, with a value or an error.
    transport.script.push_back(FakeTransport::respond(200, QByteArray(200'000, '[') + QByteArray(200'000, ']')));
    AppApi api;
    const Json answer = runTask(api.getProfile());
    // get_ref() reads the string in place, so the 12,582,912 bytes are not copied just to measure
    // them.
    QCOMPARE(answer["data"]["blob"].get_ref<const std::string &>().size(), size_t(12 * 1024 * 1024));
    auto deep = startTask(api.getProfile());
    QVERIFY(deep->done);
    // The size limit travels with the request, so the transport can apply it while it receives the
    // answer.
    QCOMPARE(transport.requests[0].maxBodyBytes, AppApi::kMaxAnswerBytes);
  }

  // ------------------------------------------------------------ retry rule

  void retry_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("reportPath");
    QTest::addColumn<bool>("retried");
    // The GETs and four of the session POSTs may be sent twice. The other calls get one attempt,
    // because a transport failure does not tell whether the server had already acted, and a
    // repeated order could be placed twice.
    QTest::newRow("GET") << "getProfile" << "/account/profile" << true;
    QTest::newRow("GET raw text") << "getSubscriptionContent" << "/account/subscription/content" << true;
    QTest::newRow("login") << "login" << "/session/login" << true;
    QTest::newRow("register") << "register" << "/session/register" << true;
    QTest::newRow("email code") << "sendEmailCode" << "/session/email-code" << true;
    QTest::newRow("password reset") << "resetPassword" << "/session/password/reset" << true;
    QTest::newRow("ticket login not retried") << "ticketLogin" << "/auth/ticket-login" << false;
    QTest::newRow("POST /commerce/orders never retried") << "createOrder" << "/commerce/orders" << false;
    QTest::newRow("PUT not retried") << "updateNoticeReadWatermark" << "/content/notices/read-state" << false;
    QTest::newRow("PATCH not retried") << "setWalletAutoRenew" << "/wallet/auto-renew" << false;
  }
  void retry() {
    QFETCH(QString, call);
    QFETCH(QString, reportPath);
    QFETCH(bool, retried);
    AppApi api;

    // First attempt fails in transport, the second (if any) succeeds on the re-raced origin.
    transport.script = {FakeTransport::fail(TransportError::Kind::Tls),
                        FakeTransport::respond(200, "{\"data\":{\"enabled\":true,\"watermark\":1}}")};
    auto out = startTask(callByName(api, call));
    QVERIFY(out->done);
    if (retried) {
      QVERIFY(!out->error);
      QCOMPARE(transport.requests.size(), size_t(2));
      // One refresh, with the flag set to true, means that the retry forced a new origin instead
      // of reusing the current one.
      QCOMPARE(origins.refreshes, std::vector<bool>{true});
      QCOMPARE(transport.requests[0].url.host(), QString("a.example"));
      QCOMPARE(transport.requests[1].url.host(), QString("b.example"));
      // The retry must send the same body to the new host, so the request content may not be used
      // up by the first attempt.
      QCOMPARE(transport.requests[1].body, transport.requests[0].body);
      QVERIFY(reporter.reports.empty());
    } else {
      const auto *e = out->errorAs<AppApiException>();
      QVERIFY(e);
      QCOMPARE(e->code.value_or(""), QString("network.unavailable"));
      QCOMPARE(transport.requests.size(), size_t(1));
      QVERIFY(origins.refreshes.empty());
      QCOMPARE(reporter.reports.size(), size_t(1));
      // The reported path is the one given by the call, without the /api/app/v1 prefix that the
      // URL carries.
      QCOMPARE(reporter.reports[0].path, reportPath);
      QCOMPARE(reporter.reports[0].host.value_or("<absent>"), QString("a.example"));
    }

    // Both attempts fail: the first attempt's error and host are reported, once.
    transport.requests.clear();
    reporter = RecordingReporter();
    // A retried row has moved the provider on to b.example; going back to the first origin makes
    // a.example the expected host again.
    origins.current = 0;
    transport.script = {FakeTransport::fail(TransportError::Kind::Tls), FakeTransport::fail(TransportError::Kind::Socket)};
    out = startTask(callByName(api, call));
    const auto *e = out->errorAs<AppApiException>();
    QVERIFY(e);
    // Status 0 marks a failure in which no HTTP answer arrived.
    QCOMPARE(e->statusCode, 0);
    QCOMPARE(e->message, QString::fromUtf8("无法连接服务器，请检查网络或 DNS 后重试。"));
    QCOMPARE(e->code.value_or(""), QString("network.unavailable"));
    QVERIFY(e->isReportedAsNetwork());
    QCOMPARE(transport.requests.size(), size_t(retried ? 2 : 1));
    QCOMPARE(reporter.reports.size(), size_t(1));
    // The attempts fail with different kinds so that they can be told apart: "TlsError" belongs to
    // the first one, and the second one's socket error must not replace it.
    QCOMPARE(reporter.reports[0].type, QString("TlsError"));
    QCOMPARE(reporter.reports[0].path, reportPath);
    QCOMPARE(reporter.reports[0].host.value_or("<absent>"), QString("a.example"));
    // Two failed attempts still make one failed call, so it is marked once, just as it is reported
    // once.
    QCOMPARE(reporter.marks, 1);
  }

  void otherFailuresAreNotRetriedOrReported() {
    AppApi api;
    transport.script = {FakeTransport::throwLogicError()};
    auto out = startTask(api.getProfile());
    // An exception that is not a transport failure reaches the caller with its own type, after a
    // single request and without a report.
    QVERIFY(out->errorAs<std::logic_error>());
    QCOMPARE(transport.requests.size(), size_t(1));
    QVERIFY(reporter.reports.empty());

    // A forced re-race that fails in transport ends the call as a network failure.
    transport.script = {FakeTransport::fail()};
    // getProfile() would normally be retried, so the call gets as far as the forced refresh, and
    // that refresh now fails.
    origins.refreshFails = true;
    out = startTask(api.getProfile());
    QVERIFY(out->errorAs<AppApiException>());
    // The count runs over both halves of this test: one request for the logic error and one for
    // the failed call here.
    QCOMPARE(transport.requests.size(), size_t(2));  // no second attempt after the failed race
    QCOMPARE(reporter.reports.size(), size_t(1));
  }

  void withoutReporterNothingIsMarked() {
    // Removing the reporter leaves nobody to take the report. The caller still gets the
    // AppApiException, but its reported flag must stay false.
    scopedReporter.reset();
    transport.script = {FakeTransport::fail()};
    AppApi api;
    auto out = startTask(api.createOrder(1, "m", std::nullopt));
    const auto *e = out->errorAs<AppApiException>();
    QVERIFY(e);
    QVERIFY(!e->isReportedAsNetwork());
  }

  // ------------------------------------------------------------ time limit

  void timeLimit_data() {
    QTest::addColumn<qint64>("lookupMs");
    QTest::addColumn<qint64>("exchangeMs");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("host");  // reported host, "<absent>"
    // 6,000 + 5,000 = 11,000 ms, which is within the limit of 12,000 ms for one attempt.
    QTest::newRow("fits: 6 s lookup + 5 s exchange") << qint64(6000) << qint64(5000) << true << "";
    // Each part alone would fit, but 8,000 + 5,000 = 13,000 ms does not. The lookup had finished
    // by then, so the host is known and reported.
    QTest::newRow("slow lookup counts: 8 s + 5 s") << qint64(8000) << qint64(5000) << false << "a.example";
    // The limit strikes at 12,000 ms while the lookup still needs another second, so there is no
    // host to report.
    QTest::newRow("lookup alone too slow: no URL, no host") << qint64(13000) << qint64(0) << false << "<absent>";
  }
  void timeLimit() {
    QFETCH(qint64, lookupMs);
    QFETCH(qint64, exchangeMs);
    QFETCH(bool, succeeds);
    QFETCH(QString, host);
    ManualClock clock;
    // The manual clock has to be in place before the call starts, so that its timers run on it and
    // not on real time.
    ScopedClock scopedClock(clock);
    origins.lookupDelayMs = lookupMs;
    transport.script = {FakeTransport::respond(200, "{}", exchangeMs)};
    AppApi api;
    auto out = startTask(api.createOrder(1, "m", std::nullopt));  // one attempt only
    // Stopping one millisecond early pins the limit exactly: the slow rows must still be open at
    // 11,999 ms and closed at 12,000 ms.
    clock.advance(11'999);
    QCOMPARE(out->done, succeeds);
    clock.advance(1);
    QVERIFY(out->done);
    if (succeeds) {
      QVERIFY(!out->error);
      // An answer that arrives in time tells the reporter that the network works again.
      QCOMPARE(reporter.recovered, 1);
    } else {
      QVERIFY(out->errorAs<AppApiException>());
      QCOMPARE(reporter.reports.size(), size_t(1));
      QCOMPARE(reporter.reports[0].type, QString("TimeoutError"));
      QCOMPARE(reporter.reports[0].host.value_or("<absent>"), host);
      QCOMPARE(reporter.recovered, 0);
    }
    // A timed-out call leaves its lookup or exchange waiting on this local clock. Moving far ahead
    // lets that work end while the clock and the fakes still exist.
    clock.advance(60'000);  // let abandoned work finish
  }

  void hungGetGetsItsOwnSecondLimit() {
    ManualClock clock;
    ScopedClock scopedClock(clock);
    // The second attempt takes 11,000 ms, so the call ends at 23,000 ms in total. That works only
    // if each attempt gets a limit of its own.
    transport.script = {FakeTransport::hang(), FakeTransport::respond(200, "{\"ok\":1}", 11'000)};
    AppApi api;
    auto out = startTask(api.getProfile());
    clock.advance(12'000);  // attempt 1 times out; the re-race and attempt 2 start
    QVERIFY(!out->done);
    QCOMPARE(origins.refreshes.size(), size_t(1));
    clock.advance(11'000);
    QVERIFY(out->done);
    QVERIFY(!out->error);
    QCOMPARE(dumpJsonQ(*out->value), QString("{\"ok\":1}"));
    // A timeout that the retry makes good is not reported.
    QVERIFY(reporter.reports.empty());
  }

  void injectedLimit() {
    ManualClock clock;
    ScopedClock scopedClock(clock);
    transport.script = {FakeTransport::hang()};
    AppApi api;
    // The limit can be set per AppApi instance. createOrder() gets one attempt, so a single
    // hanging entry and a 50 ms step are enough to end the call.
    api.setRequestTimeoutMs(50);
    auto out = startTask(api.createOrder(1, "m", std::nullopt));
    clock.advance(50);
    QVERIFY(out->done);
    QVERIFY(out->errorAs<AppApiException>());
  }

  void clientErrorUpload() {
    ManualClock clock;
    ScopedClock scopedClock(clock);
    AppApi api;
    // Results follow the status alone: 202 and 200 give true, even with a body that is not JSON,
    // while 500, a transport failure and a hang give false. A retry would put the script out of
    // step, as the third upload would then take the fourth entry's 200 and return true.
    transport.script = {FakeTransport::respond(202, ""), FakeTransport::respond(500), FakeTransport::fail(),
                        FakeTransport::respond(200, "<html>", 0), FakeTransport::hang()};
    const Json report = {{"kind", "network"}, {"message", "SocketError /wallet"}};
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i) {
      auto out = startTask(api.postClientError(report));
      // Just the hanging last entry needs the full 12,000 ms; the others are finished before the
      // clock moves.
      clock.advance(12'000);
      QVERIFY(out->done);
      QVERIFY(!out->error);  // never throws
      results.push_back(*out->value);
    }
    QCOMPARE(results, (std::vector<bool>{true, false, false, true, false}));
    QCOMPARE(transport.requests[0].url.path(), QString("/api/app/v1/client-errors"));
    // The report is sent compactly and with its keys in the order given.
    QCOMPARE(transport.requests[0].body, QByteArray("{\"kind\":\"network\",\"message\":\"SocketError /wallet\"}"));
    QCOMPARE(reporter.recovered, 0);  // the upload never signals recovery
    QVERIFY(reporter.reports.empty());
  }

  void discardPassesFailuresThrough() {
    AppApi api;
    transport.script = {FakeTransport::respond(500, "<html>")};
    auto ok = startTask(api.discardLoginSession("t"));
    // Status 500 with an HTML body still counts as done, because the answer is neither checked nor
    // decoded.
    QVERIFY(ok->done && !ok->error);  // the status is ignored
    transport.script = {FakeTransport::fail()};
    auto failed = startTask(api.discardLoginSession("t"));
    // The caller gets the TransportError itself, not the AppApiException that ordinary calls turn
    // it into.
    QVERIFY(failed->errorAs<TransportError>());  // unmapped
    // One request comes from each half of the test; a retry of the failed one would make three.
    QCOMPARE(transport.requests.size(), size_t(2));  // not retried
    QVERIFY(reporter.reports.empty());
    QCOMPARE(transport.requests[0].method, QByteArray("DELETE"));
    QVERIFY(transport.requests[0].body.isEmpty());
  }

  void typedAnswers_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");  // "<type error>" or the value
    // The watermark calls are lenient and fall back to 0 when the value or its container has the
    // wrong type. The wallet, deposit and auto-renew calls are strict and raise ApiTypeError
    // instead.
    QTest::newRow("watermark integer") << "getWatermark" << QByteArray("{\"data\":{\"watermark\":12}}") << "12";
    QTest::newRow("watermark 12.9 truncated") << "getWatermark" << QByteArray("{\"data\":{\"watermark\":12.9}}") << "12";
    // Fractions are cut towards zero: -3.7 gives -3, where rounding down would give -4.
    QTest::newRow("watermark -3.7 truncated") << "getWatermark" << QByteArray("{\"data\":{\"watermark\":-3.7}}") << "-3";
    QTest::newRow("watermark text is 0") << "getWatermark" << QByteArray("{\"data\":{\"watermark\":\"12\"}}") << "0";
    // 1e300 does not fit into 64 bits, and converting such a double directly is undefined in C++,
    // so the largest qint64 is returned.
    QTest::newRow("watermark huge clamped") << "getWatermark" << QByteArray("{\"data\":{\"watermark\":1e300}}")
                                            << "9223372036854775807";
    QTest::newRow("watermark data list") << "putWatermark" << QByteArray("{\"data\":[1]}") << "0";
    QTest::newRow("wallet object") << "getWallet" << QByteArray("{\"data\":{\"balance_amount\":5}}") << "{\"balance_amount\":5}";
    QTest::newRow("wallet list") << "getWallet" << QByteArray("{\"data\":[]}") << "<type error>";
    QTest::newRow("wallet missing") << "getWallet" << QByteArray("{}") << "<type error>";
    QTest::newRow("deposit ref") << "createDeposit" << QByteArray("{\"data\":{\"order_ref\":\"VO1\"}}") << "VO1";
    QTest::newRow("deposit ref number") << "createDeposit" << QByteArray("{\"data\":{\"order_ref\":1}}") << "<type error>";
    QTest::newRow("auto-renew bool") << "autoRenew" << QByteArray("{\"data\":{\"enabled\":false}}") << "false";
    // A number is not accepted in place of a boolean, not even 1.
    QTest::newRow("auto-renew as 1") << "autoRenew" << QByteArray("{\"data\":{\"enabled\":1}}") << "<type error>";
  }
  void typedAnswers() {
    QFETCH(QString, call);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    transport.script = {FakeTransport::respond(200, body)};
    AppApi api;
    // This lambda is no coroutine itself: it picks a call and returns its task, so its captured
    // references are not needed once it has returned.
    auto run = [&]() -> QCoro::Task<QString> {
      const auto number = [](qint64 v) { return QString::number(v); };
      if (call == "getWatermark") return mapped(api.getNoticeReadWatermark(), number);
      if (call == "putWatermark") return mapped(api.updateNoticeReadWatermark(5), number);
      if (call == "getWallet") return mapped(api.getWallet(), [](const Json &j) { return dumpJsonQ(j); });
      if (call == "createDeposit") return mapped(api.createDeposit(100), [](const QString &t) { return t; });
      // Any remaining name ends here, which in this table is "autoRenew".
      return mapped(api.setWalletAutoRenew(true), [](bool b) { return b ? QString("true") : QString("false"); });
    };
    auto out = startTask(run());
    QVERIFY(out->done);
    if (expected == "<type error>") {
      // The body was valid JSON in these rows, so the error concerns the type of a field and not
      // the format of the answer.
      QVERIFY(out->errorAs<ApiTypeError>());
    } else {
      QVERIFY(!out->error);
      QCOMPARE(*out->value, expected);
    }
  }
};

QTEST_GUILESS_MAIN(TestAppApi)
#include "test_app_api.moc"

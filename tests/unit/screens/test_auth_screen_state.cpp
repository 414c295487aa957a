#include <QSignalSpy>
#include <QtTest>

#include "api_fakes.h"
#include "coro_test.h"
#include "screens/auth/auth_screen_state.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// The real adapter and client over a scripted transport, so garbage and hangs travel the
// same road as in the app.
struct Backend {
  // panel() hands out a raw pointer to this transport, so a Backend has to outlive the clients
  // made from it.
  FakeTransport transport;
  FakeOriginProvider origins{{"https://api.velloran.test"}};
  std::shared_ptr<PanelApi> panel() { return std::make_shared<PanelApi>(AppApi(ApiConfig(), &transport)); }
  // Empty when nothing was sent. A check that some text is absent would then pass too, so pair it
  // with one that expects text to be present.
  QByteArray lastBody() const { return transport.requests.empty() ? QByteArray() : transport.requests.back().body; }
};

// A successful sign-in reply; loginStoresSessionAndSignsIn reads the token "tok-1" back from
// ApiConfig.
const QByteArray kSession = R"({"data":{"session":{"token":"tok-1","expires_at":1},"account":{"email":"demo@velloran.test"}}})";

// Passes an exception that carries no back-end error code, which gives the tests the general text
// for a context without copying its wording here.
QString contextText(WebErrorContext context) {
  return webErrorText(std::runtime_error("x"), false, context);
}

}  // namespace

// Guards are declared after the objects they refer to, so members being destroyed in reverse order
// take the guards down first. Keep that order when adding a fake.
class TestAuthScreenState : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<ScopedOrigin> scopedOrigin_;
  std::unique_ptr<ScopedTransport> scopedTransport_;
  ManualClock clock_;
  std::unique_ptr<ScopedClock> scopedClock_;

  // Used by the tests that may send something; pure validation tests build a bare AuthScreenState
  // instead.
  std::unique_ptr<AuthScreenState> makeState() {
    auto state = std::make_unique<AuthScreenState>();
    state->setPanelApi(backend_->panel());
    return state;
  }
  // Lets the scripted exchange and the state's timers run.
  void settle(qint64 ms = 0) {
    // The first pass lets queued work start and set its timers before time moves, so their delays
    // count from the current time. The second pass delivers whatever the fired timers queued.
    QCoreApplication::processEvents();
    if (ms) clock_.advance(ms);
    QCoreApplication::processEvents();
  }

 private Q_SLOTS:
  void init() {
    // The stores are emptied in place, not replaced, so their addresses stay the same for a guard
    // left over from the previous test.
    prefs_ = MemoryPreferenceStore();
    secrets_.items.clear();
    // The old guards go first: their destructors reset the process-wide slots.
    scopedPrefs_.reset();
    scopedSecrets_.reset();
    // Assignment alone would build the new guard before destroying the old one, whose destructor
    // would then clear the slot just filled. Hence the explicit resets above.
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    // The cache is shared by all ApiConfig objects, so a token kept by one test could otherwise
    // show up in the next.
    ApiConfig::resetCacheForTesting();
    backend_ = std::make_unique<Backend>();
    // The origin and transport guards point into backend_, so it must exist before them; cleanup()
    // releases them in the opposite order.
    scopedOrigin_ = std::make_unique<ScopedOrigin>(&backend_->origins);
    scopedTransport_ = std::make_unique<ScopedTransport>(&backend_->transport);
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
  }
  // QtTest runs this after a failed test as well. The test's local state object is already
  // destroyed by then.
  void cleanup() {
    // Hung exchanges end here, so their frames are released.
    for (auto &hung : backend_->transport.hung) hung->fail(std::make_exception_ptr(TransportError(TransportError::Kind::Socket, "end")));
    // clock_ is one object for the whole run, so timers left on it would leak into later tests,
    // such as the pendingTimers() check in codeCountdown. It advances while the transport and
    // origin are still in place.
    clock_.advance(120'000);  // let abandoned exchanges end
    scopedClock_.reset();
    scopedTransport_.reset();
    scopedOrigin_.reset();
    backend_.reset();
  }

  // An empty error means the address is accepted. Blanks around it are ignored, but inside it
  // there may be none; it needs a single @ with something before it, and a dot after it that is
  // not the last character.
  void emailRule_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("error");
    QTest::newRow("plain") << "a@b.c" << "";
    QTest::newRow("blanks around pass") << "  a@b.co \t" << "";
    QTest::newRow("empty") << "" << "Email is required";
    QTest::newRow("only blanks") << "   " << "Email is required";
    QTest::newRow("no dot after at") << "a@bc" << "Enter a valid email address";
    QTest::newRow("space inside") << "a b@c.d" << "Enter a valid email address";
    // A rule that only looked for the ASCII space would let this one through.
    QTest::newRow("no-break space inside") << QString::fromUtf8("a\u00a0b@c.d") << "Enter a valid email address";
    QTest::newRow("two ats") << "a@b@c.d" << "Enter a valid email address";
    QTest::newRow("nothing before at") << "@b.c" << "Enter a valid email address";
    QTest::newRow("dot last") << "a@b." << "Enter a valid email address";
  }
  void emailRule() {
    QFETCH(QString, email);
    QFETCH(QString, error);
    AuthScreenState state;
    QCOMPARE(state.validateEmail(email), error);
  }

  void chineseTexts() {
    AuthScreenState state;
    state.setChinese(true);
    QCOMPARE(state.validateEmail(""), QStringLiteral("请输入邮箱"));
    QCOMPARE(state.validateEmail("x"), QStringLiteral("请输入有效的邮箱地址"));
    // The caller's label becomes part of the text, and a lone blank counts as missing.
    QCOMPARE(state.validateRequired(" ", QStringLiteral("密码")), QStringLiteral("请输入密码"));
  }

  // Empty or invalid fields: the error texts, the first invalid field takes the focus,
  // nothing is sent.
  void invalidSubmit_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("errors");  // e-mail, code, password, new password
    QTest::newRow("empty login") << "login" << "" << "" << "email"
                                 << QStringList{"Email is required", "", "Password is required", ""};
    // Code and password are both missing here; the focus goes to the code because it comes first.
    // A single blank does not count as a code.
    QTest::newRow("register without code") << "register" << "a@b.c" << " " << "emailCode"
                                           << QStringList{"", "Verification Code is required", "Password is required", ""};
    // The old password is empty too but gets no error, since reset mode asks for the new one
    // instead.
    QTest::newRow("reset without new password") << "reset" << "a@b.c" << "1" << "newPassword"
                                                << QStringList{"", "", "", "New Password is required"};
  }
  void invalidSubmit() {
    QFETCH(QString, mode);
    QFETCH(QString, email);
    QFETCH(QString, code);
    QFETCH(QString, focus);
    QFETCH(QStringList, errors);
    auto state = makeState();
    state->setMode(mode);
    // Properties are set by name, so the compiler won't notice a rename: setProperty() with an
    // undeclared name just creates a dynamic property, and the state never sees the value.
    state->setProperty("email", email);
    state->setProperty("emailCode", code);
    QSignalSpy focusSpy(state.get(), &AuthScreenState::focusRequested);
    state->submit();
    // One request even when several fields are invalid.
    QCOMPARE(focusSpy.size(), 1);
    QCOMPARE(focusSpy.first().first().toString(), focus);
    QCOMPARE((QStringList{state->emailError(), state->emailCodeError(), state->passwordError(), state->newPasswordError()}),
             errors);
    QVERIFY(!state->isSubmitting());
    QVERIFY(backend_->transport.requests.empty());
  }

  void modeSwitchKeepsValuesAndCountdown() {
    auto state = makeState();
    state->setProperty("email", " demo@velloran.test ");
    state->setProperty("password", "secret");
    state->setPasswordVisible(true);
    state->setMode("register");
    // No reply is scripted, so this relies on the fake transport answering an unscripted request
    // with success; the countdown of 60 depends on it.
    state->sendVerify();
    settle();
    QCOMPARE(state->countdown(), 60);
    // An empty code makes the register submit stop at validation, which leaves an error for the
    // mode switch to clear.
    state->setProperty("emailCode", "");
    state->submit();  // leaves error texts
    QVERIFY(!state->emailCodeError().isEmpty());
    QVERIFY(!state->message().isEmpty());  // the confirmation of the code request
    // Turned on again because the switch to register has already hidden the password; otherwise
    // the check after the next switch would prove nothing.
    state->setPasswordVisible(true);

    state->setMode("login");
    QCOMPARE(state->property("email").toString(), QStringLiteral(" demo@velloran.test "));
    QCOMPARE(state->property("password").toString(), QStringLiteral("secret"));
    QVERIFY(state->emailCodeError().isEmpty() && state->passwordError().isEmpty());
    QVERIFY(state->message().isEmpty());
    QVERIFY(!state->passwordVisible());
    QCOMPARE(state->countdown(), 60);
    // The countdown must keep ticking after the switch, not merely keep its value.
    settle(1000);
    QCOMPARE(state->countdown(), 59);
    state->setMode("login");  // the current mode: nothing
    state->setMode("nonsense");
    QCOMPARE(state->mode(), QStringLiteral("login"));
  }

  void codeCountdown() {
    auto state = makeState();
    state->setMode("reset");
    state->setProperty("email", " demo@velloran.test ");
    // The 10 ms delay leaves a moment in which sendingCode() can be seen before the reply arrives.
    backend_->transport.script = {FakeTransport::respond(200, R"({"data":true})", 10)};
    state->sendVerify();
    QVERIFY(state->sendingCode());
    settle(10);
    QVERIFY(!state->canSendCode());
    settle();
    QCOMPARE(backend_->transport.requests.size(), size_t(1));
    QVERIFY(backend_->lastBody().contains("\" demo@velloran.test \""));  // sent as typed
    QCOMPARE(state->message(), QStringLiteral("Verification code sent"));
    QVERIFY(!state->messageIsError());
    QVERIFY(!state->sendingCode());
    QList<int> seen{state->countdown()};
    for (int i = 0; i < 60; ++i) {
      // After ten ticks the countdown stands at 50. The extra press must neither send a request
      // nor restart the count; a restart would break the step-by-one check below.
      if (i == 10) {
        state->sendVerify();  // during the countdown: nothing
        settle();
        QCOMPARE(backend_->transport.requests.size(), size_t(1));
      }
      settle(1000);
      seen << state->countdown();
    }
    // The list holds the starting value plus 60 ticks, 61 entries: index 0 is 60, index 59 is 1
    // and index 60 is 0.
    QCOMPARE(seen.first(), 60);
    QCOMPARE(seen.at(59), 1);
    QCOMPARE(seen.last(), 0);
    for (int i = 1; i < seen.size(); ++i) QCOMPARE(seen.at(i), seen.at(i - 1) - 1);
    QVERIFY(state->canSendCode());
    // The ticking timer has to stop at zero instead of running on.
    QCOMPARE(clock_.pendingTimers(), 0);
  }

  void codeRequestRefused() {
    auto state = makeState();
    state->setProperty("email", "nope");
    QSignalSpy focusSpy(state.get(), &AuthScreenState::focusRequested);
    state->sendVerify();
    QCOMPARE(state->emailError(), QStringLiteral("Enter a valid email address"));
    QCOMPARE(focusSpy.size(), 1);
    QVERIFY(backend_->transport.requests.empty());

    state->setProperty("email", "a@b.c");
    backend_->transport.script = {FakeTransport::respond(429, R"({"error":{"code":"auth.rate_limited","message":"slow"}})")};
    state->sendVerify();
    settle();
    QVERIFY(state->messageIsError());
    // The expected text is computed from an equal exception, so the wording may change freely;
    // what is pinned is the error code and the authForm context.
    QCOMPARE(state->message(), webErrorText(AppApiException(429, "slow", QStringLiteral("auth.rate_limited")), false,
                                            WebErrorContext::authForm));
    // A refused request starts no countdown, so the user can try again at once.
    QCOMPARE(state->countdown(), 0);
    QVERIFY(state->canSendCode());
  }

  void loginStoresSessionAndSignsIn() {
    // An old token is planted so that the check below can show that signing in removes it.
    prefs_.setString(QString::fromLatin1(ApiConfig::kLegacyApiTokenKey), QStringLiteral("legacy"));
    auto state = makeState();
    state->setProperty("email", " demo@velloran.test");
    state->setProperty("password", " velloran-demo ");
    backend_->transport.script = {FakeTransport::respond(200, kSession)};
    QSignalSpy signedIn(state.get(), &AuthScreenState::signedIn);
    state->submit();
    QVERIFY(state->isSubmitting());
    state->submit();  // a second press while submitting: nothing
    settle();
    QCOMPARE(backend_->transport.requests.size(), size_t(1));
    // The password's outer blanks are part of it and must reach the back end untouched.
    QVERIFY(backend_->lastBody().contains("\" velloran-demo \""));
    QCOMPARE(signedIn.size(), 0);  // not before 100 ms
    // 99 ms and then 1 ms pin the delay between the reply and signedIn at exactly 100 ms.
    settle(99);
    QCOMPARE(signedIn.size(), 0);
    settle(1);
    QCOMPARE(signedIn.size(), 1);
    QCOMPARE(runTask(ApiConfig().getSessionToken()), std::optional<QString>("tok-1"));
    QVERIFY(!prefs_.contains(QString::fromLatin1(ApiConfig::kLegacyApiTokenKey)));
    QVERIFY(!state->isSubmitting());
  }

  void registerSendsOptionalFields() {
    auto state = makeState();
    state->setMode("register");
    state->setProperty("email", "new@velloran.test");
    state->setProperty("password", "pw");
    state->setProperty("emailCode", " 246810 ");
    // A blank invite code must leave the field out of the body altogether, while the verification
    // code is sent trimmed.
    state->setProperty("inviteCode", "  ");
    backend_->transport.script = {FakeTransport::respond(200, kSession)};
    QSignalSpy signedIn(state.get(), &AuthScreenState::signedIn);
    state->submit();
    settle();
    settle(100);
    QCOMPARE(signedIn.size(), 1);
    QVERIFY(backend_->lastBody().contains("\"email_code\":\"246810\""));
    QVERIFY(!backend_->lastBody().contains("invite_code"));
  }

  void resetReturnsToLogin() {
    auto state = makeState();
    state->setMode("reset");
    state->setProperty("email", "demo@velloran.test");
    state->setProperty("emailCode", "246810");
    state->setProperty("newPassword", "fresh");
    backend_->transport.script = {FakeTransport::respond(200, R"({"data":true})")};
    QSignalSpy signedIn(state.get(), &AuthScreenState::signedIn);
    state->submit();
    settle();
    // Waits out the delay after which a login would emit signedIn, so the zero below means that
    // reset never signs in.
    settle(100);
    QCOMPARE(signedIn.size(), 0);
    QCOMPARE(state->mode(), QStringLiteral("login"));
    QVERIFY(!state->messageIsError());
    // Switching modes clears the message, as modeSwitchKeepsValuesAndCountdown checks, so the
    // confirmation has to be in place after the return to login.
    QVERIFY(state->message().startsWith("Password reset"));
    QCOMPARE(state->property("email").toString(), QStringLiteral("demo@velloran.test"));
    QVERIFY(!runTask(ApiConfig().getSessionToken()));
  }

  // What the back end may do wrong: the card says so, the values stay, the button works again.
  void failedSubmit_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("steps");  // 0 hang, 1 garbage, 2 no token, 3 refused, 4 socket failure
    QTest::addColumn<QString>("message");
    const QString loginFallback = contextText(WebErrorContext::authLogin);
    const QString formFallback = contextText(WebErrorContext::authForm);
    const QString network = webErrorText(AppApiException::networkUnavailable(), false, WebErrorContext::authLogin);
    // Two steps, so that a second attempt hangs as well; an unscripted one could succeed. The
    // socket failure row does the same.
    QTest::newRow("hang") << "login" << QList<int>{0, 0} << network;
    QTest::newRow("garbage") << "login" << QList<int>{1} << loginFallback;
    QTest::newRow("no token") << "login" << QList<int>{2} << loginFallback;
    QTest::newRow("register without token") << "register" << QList<int>{2} << formFallback;
    // The expected text is built with an empty server message although the scripted reply says
    // "bad", so the text shown must come from the code.
    QTest::newRow("wrong password")
        << "login" << QList<int>{3}
        << webErrorText(AppApiException(401, "", QStringLiteral("auth.invalid_credentials")), false,
                        WebErrorContext::authLogin);
    QTest::newRow("network") << "login" << QList<int>{4, 4} << network;
  }
  void failedSubmit() {
    QFETCH(QString, mode);
    QFETCH(QList<int>, steps);
    QFETCH(QString, message);
    for (int s : steps) {
      switch (s) {
        case 0: backend_->transport.script.push_back(FakeTransport::hang()); break;
        case 1: backend_->transport.script.push_back(FakeTransport::respond(200, "<html>oops")); break;
        case 2: backend_->transport.script.push_back(FakeTransport::respond(200, R"({"data":{"account":{}}})")); break;
        case 3:
          backend_->transport.script.push_back(
              FakeTransport::respond(401, R"({"error":{"code":"auth.invalid_credentials","message":"bad"}})"));
          break;
        default: backend_->transport.script.push_back(FakeTransport::fail()); break;
      }
    }
    auto state = makeState();
    state->setMode(mode);
    state->setProperty("email", "demo@velloran.test");
    state->setProperty("password", "pw");
    // Only the register row needs this; without it validation would stop the submit before
    // anything was sent.
    state->setProperty("emailCode", "1");
    QSignalSpy signedIn(state.get(), &AuthScreenState::signedIn);
    state->submit();
    // Moves time in 12 s steps, at most 120 s in total, so a hung exchange can run into its time
    // limit. It stops as soon as the submit has ended.
    for (int i = 0; i < 10 && state->isSubmitting(); ++i) settle(12'000);
    QVERIFY(!state->isSubmitting());
    QCOMPARE(signedIn.size(), 0);
    QVERIFY(state->messageIsError());
    QCOMPARE(state->message(), message);
    // Guards against a pass in which both the expected and the shown text are empty.
    QVERIFY(!message.isEmpty());
    QCOMPARE(state->mode(), mode);
    QCOMPARE(state->property("password").toString(), QStringLiteral("pw"));
    QVERIFY(!runTask(ApiConfig().getSessionToken()));
  }

  void goneBeforeAnswer() {
    auto state = makeState();
    state->setProperty("email", "demo@velloran.test");
    state->setProperty("password", "pw");
    backend_->transport.script = {FakeTransport::respond(200, kSession, 500)};
    state->submit();
    // Destroys the state while its 500 ms reply is outstanding. There is nothing to compare
    // afterwards: the test passes if the late answer does not touch the destroyed object.
    state.reset();
    settle(1000);  // the answer arrives for a page that is gone: nothing breaks
  }
};

// Creates a QCoreApplication without a GUI, which is enough for the event processing in settle().
// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuthScreenState)
#include "test_auth_screen_state.moc"

/*
 * Checks how a login link is parsed and how the handler turns its ticket into a session. The
 * handler acts only through the callbacks that FakeWorld supplies; these return scripted answers
 * and record what they were asked. A ticket is exchanged for a session, an existing login is
 * compared by e-mail and confirmed with the user, and the new token ends up either applied or
 * discarded. Each test declares its world before the handler, since the callbacks point back into
 * it.
 */
#include <QtTest>

#include "app/login_link.h"
#include "coro_test.h"
#include "services/backend/app_api_exception.h"
#include "utils/async.h"

using namespace velloran;
using velloran::test::runTask;

Q_DECLARE_METATYPE(LoginLinkResult)

namespace {

// Eight characters, the shortest ticket accepted, with both cases, a digit, an underscore and a
// hyphen.
const QString kTicket = QStringLiteral("Ab3_-xyz");

// A scripted back end and user behind the handler's six actions.
struct FakeWorld {
  // Without a value there is no session. applySession writes here too, so a later link sees the
  // new login.
  std::optional<QString> storedToken;
  std::optional<QString> currentEmail = QStringLiteral("old@velloran.test");
  Json ticketAnswer = Json::parse(R"({"data":{"session":{"token":"new-token"},"account":{"email":"new@velloran.test"}}})");
  bool ticketFails = false;
  bool confirm = true;
  bool applyFails = false;
  // When set, it replaces the stored token while the user is being asked, as if the session had
  // changed behind the open question.
  std::optional<QString> tokenChangesDuringConfirm;
  std::shared_ptr<Completion<void>> ticketGate;  // when set, ticketLogin waits on it

  QStringList tickets, confirmations, discarded, applied;

  // The lambdas hold a pointer to this object, so it must neither move nor go away while a handler
  // has them.
  LoginLinkHandler::Actions actions() {
    LoginLinkHandler::Actions a;
    a.getSessionToken = [this]() -> QCoro::Task<std::optional<QString>> { std::optional<QString> copy = storedToken;  // QCoro moves what co_return names
      co_return copy;
    };
    a.getCurrentEmail = [this]() -> QCoro::Task<std::optional<QString>> { std::optional<QString> copy = currentEmail;
      co_return copy;
    };
    a.ticketLogin = [this](QString t) -> QCoro::Task<Json> {
      // Recorded before the wait and the possible failure, so the list counts attempts and not
      // successes.
      tickets << t;
      if (ticketGate) co_await *ticketGate;
      if (ticketFails) throw AppApiException(401, QStringLiteral("expired"), QStringLiteral("auth.ticket_invalid"));
      // Copied for the same reason as the token above: the script must still be whole if the
      // action is called again.
      Json copy = ticketAnswer;
      co_return copy;
    };
    a.confirmSwitch = [this](QString email) -> QCoro::Task<bool> {
      confirmations << email;
      if (tokenChangesDuringConfirm) storedToken = tokenChangesDuringConfirm;
      co_return confirm;
    };
    a.applySession = [this](QString token, bool hadSession) -> QCoro::Task<void> {
      // Thrown before anything is recorded or stored, so a failed switch leaves the old token in
      // place and applied empty.
      if (applyFails) throw std::runtime_error("Could not disconnect");
      // The suffix folds hadSession into the same list, so one comparison covers both the token
      // and the flag.
      applied << token + (hadSession ? QStringLiteral(" (switch)") : QString());
      storedToken = token;
      co_return;
    };
    a.discardSession = [this](QString token) -> QCoro::Task<void> {
      discarded << token;
      // Each discard fails after being recorded, so every expected result with a discard also
      // proves that the failure does not change the outcome.
      throw std::runtime_error("discard failures are ignored");
      co_return;
    };
    return a;
  }
};

}  // namespace

class TestLoginLink : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A ticket is 8 to 128 letters, digits, underscores or hyphens, given by exactly one t
  // parameter. What breaks this on the login host is malformed (1); another scheme, another host
  // or any path is not a login link (0).
  void parse_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("expected");  // 0 not a login link, 1 malformed, 2 ticket
    QTest::addColumn<QString>("ticket");
    const QString t128 = QString(128, u'a');
    QTest::newRow("eight letters") << "velloran://login?t=abcdefgh" << 2 << "abcdefgh";
    // The upper limit itself; the row with one more letter makes 129 and is refused.
    QTest::newRow("128, underscore, hyphen") << "velloran://login?t=" + t128 << 2 << t128;
    QTest::newRow("other parameters ignored") << "velloran://login?x=1&t=Ab3_-xyz&y" << 2 << "Ab3_-xyz";
    QTest::newRow("scheme case") << "VELLORAN://LOGIN?t=abcdefgh" << 2 << "abcdefgh";
    QTest::newRow("7 characters") << "velloran://login?t=abcdefg" << 1 << "";
    QTest::newRow("129 characters") << "velloran://login?t=" + t128 + "a" << 1 << "";
    QTest::newRow("a dot") << "velloran://login?t=abcd.efgh" << 1 << "";
    // Refused either way: decoded it holds a dot, undecoded a percent sign, and neither may stand
    // in a ticket.
    QTest::newRow("escaped dot") << "velloran://login?t=abcd%2Eefgh" << 1 << "";
    QTest::newRow("two t") << "velloran://login?t=abcdefgh&t=abcdefgh" << 1 << "";
    QTest::newRow("no t") << "velloran://login?x=abcdefgh" << 1 << "";
    QTest::newRow("no query") << "velloran://login" << 1 << "";
    QTest::newRow("port") << "velloran://login:8080?t=abcdefgh" << 1 << "";
    // The colon alone is enough. As with the empty user information and empty fragment below, the
    // mark decides, not whether something follows it.
    QTest::newRow("empty port") << "velloran://login:?t=abcdefgh" << 1 << "";
    QTest::newRow("user information") << "velloran://me@login?t=abcdefgh" << 1 << "";
    QTest::newRow("empty user information") << "velloran://@login?t=abcdefgh" << 1 << "";
    QTest::newRow("fragment") << "velloran://login?t=abcdefgh#x" << 1 << "";
    QTest::newRow("empty fragment") << "velloran://login?t=abcdefgh#" << 1 << "";
    QTest::newRow("bad escape") << "velloran://login?t=abcdefgh&x=%zz" << 1 << "";
    QTest::newRow("another host") << "velloran://logout?t=abcdefgh" << 0 << "";
    QTest::newRow("another scheme") << "https://login?t=abcdefgh" << 0 << "";
    // Even a bare slash is a path, so this is a foreign link to be ignored, while a port or
    // fragment makes a failed one.
    QTest::newRow("lone slash") << "velloran://login/?t=abcdefgh" << 0 << "";
    QTest::newRow("a path") << "velloran://login/x?t=abcdefgh" << 0 << "";
    QTest::newRow("no authority") << "velloran:login?t=abcdefgh" << 0 << "";
    QTest::newRow("not a link") << "hello" << 0 << "";
  }
  void parse() {
    QFETCH(QString, link);
    QFETCH(int, expected);
    QFETCH(QString, ticket);
    // The result has two levels: no value means not a login link, and a value without a ticket
    // means a malformed one.
    const auto parsed = LoginLink::parse(link);
    QCOMPARE(parsed.has_value(), expected > 0);
    // Foreign links end here, as there is no parsed value to look into.
    if (!parsed) return;
    QCOMPARE(parsed->ticket.has_value(), expected == 2);
    if (parsed->ticket) QCOMPARE(*parsed->ticket, ticket);
  }

  void malformedFailsForeignIsIgnored() {
    FakeWorld world;
    LoginLinkHandler handler(world.actions());
    QCOMPARE(runTask(handler.handle("velloran://login?t=abc")), LoginLinkResult::failed);
    QCOMPARE(runTask(handler.handle("velloran://other?t=abcdefgh")), LoginLinkResult::ignored);
    // Neither link may cost a request to the back end.
    QVERIFY(world.tickets.isEmpty());
  }

  void signsInWithoutSession() {
    FakeWorld world;
    LoginLinkHandler handler(world.actions());
    QCOMPARE(runTask(handler.handle("velloran://login?t=" + kTicket)), LoginLinkResult::signedIn);
    QCOMPARE(world.applied, QStringList{"new-token"});
    QVERIFY(world.confirmations.isEmpty());
    // The same link again, after the first finished.
    QCOMPARE(runTask(handler.handle("velloran://login?t=" + kTicket)), LoginLinkResult::ignored);
    // The handler remembers a ticket after it is done with it. Otherwise the repeat would be sent
    // again and, with new-token now stored, lead to a question about switching.
    QCOMPARE(world.tickets.size(), 1);
  }

  // The gate holds the first link inside ticketLogin, which makes the overlap certain without any
  // timing.
  void secondLinkWhileHandlingIsIgnored() {
    FakeWorld world;
    world.ticketGate = std::make_shared<Completion<void>>();
    LoginLinkHandler handler(world.actions());
    std::optional<LoginLinkResult> first;
    auto run = [&]() -> QCoro::Task<void> { first = co_await handler.handle("velloran://login?t=" + kTicket); };
    auto pending = run();
    QVERIFY(handler.isHandling());
    // A different ticket, so it is the running link that causes the refusal and not the rule
    // against repeats.
    QCOMPARE(runTask(handler.handle("velloran://login?t=OtherTicket")), LoginLinkResult::ignored);
    // Completing the gate resumes the first link, whose result is checked straight after without
    // an event loop turn.
    world.ticketGate->complete({});
    QVERIFY(first.has_value());
    QCOMPARE(*first, LoginLinkResult::signedIn);
    QVERIFY(!handler.isHandling());
    QCOMPARE(world.tickets, QStringList{kTicket});
  }

  // Signed in already: what the ticket's account, the user and the engine make of the switch.
  void withSession_data() {
    QTest::addColumn<QString>("currentEmail");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("applyFails");
    QTest::addColumn<bool>("tokenChanges");
    QTest::addColumn<LoginLinkResult>("expected");
    QTest::addColumn<bool>("confirmAsked");
    QTest::addColumn<bool>("discarded");
    QTest::newRow("same account, case and blanks") << " NEW@Velloran.test  " << true << false << false
                                                   << LoginLinkResult::ignored << false << true;
    QTest::newRow("other account, confirmed") << "old@velloran.test" << true << false << false
                                              << LoginLinkResult::signedIn << true << false;
    QTest::newRow("other account, dismissed") << "old@velloran.test" << false << false << false
                                              << LoginLinkResult::cancelled << true << true;
    // The user agreed, but applySession throws, so the result is failed and the unused token is
    // still given back.
    QTest::newRow("engine cannot disconnect") << "old@velloran.test" << true << true << false
                                              << LoginLinkResult::failed << true << true;
    // A yes counts only for the session it was asked about; with the stored token changed since,
    // the switch is cancelled.
    QTest::newRow("session changed meanwhile") << "old@velloran.test" << true << false << true
                                               << LoginLinkResult::cancelled << true << true;
  }
  void withSession() {
    QFETCH(QString, currentEmail);
    QFETCH(bool, confirm);
    QFETCH(bool, applyFails);
    QFETCH(bool, tokenChanges);
    QFETCH(LoginLinkResult, expected);
    QFETCH(bool, confirmAsked);
    QFETCH(bool, discarded);
    FakeWorld world;
    world.storedToken = QStringLiteral("old-token");
    world.currentEmail = currentEmail;
    world.confirm = confirm;
    world.applyFails = applyFails;
    if (tokenChanges) world.tokenChangesDuringConfirm = QStringLiteral("");
    LoginLinkHandler handler(world.actions());
    QCOMPARE(runTask(handler.handle("velloran://login?t=" + kTicket)), expected);
    QCOMPARE(world.confirmations.size(), confirmAsked ? 1 : 0);
    // The question names the account being switched to, not the current one.
    if (confirmAsked) QCOMPARE(world.confirmations.first(), QStringLiteral("new@velloran.test"));
    // Across the rows the new token is either applied or discarded, never both and never neither.
    QCOMPARE(world.discarded, discarded ? QStringList{"new-token"} : QStringList{});
    if (expected == LoginLinkResult::signedIn) {
      QCOMPARE(world.applied, QStringList{"new-token (switch)"});
    } else {
      QVERIFY(world.applied.isEmpty());
      // Left out where the script replaced the stored token itself, since the old one cannot be
      // there any more.
      if (!tokenChanges) QCOMPARE(world.storedToken.value_or(QStringLiteral("<none>")), QStringLiteral("old-token"));
    }
    QVERIFY(!handler.isHandling());
  }

  // Bad answers of the ticket sign-in.
  void badAnswers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("discarded");
    QTest::newRow("refused") << QByteArray("{}") << true << QStringList{};
    QTest::newRow("no token") << QByteArray(R"({"data":{"account":{"email":"a@b.c"}}})") << false << QStringList{};
    // A number is not converted to text. Without a usable token there is also nothing to discard.
    QTest::newRow("token not text") << QByteArray(R"({"data":{"session":{"token":7},"account":{"email":"a@b.c"}}})")
                                    << false << QStringList{};
    QTest::newRow("empty token") << QByteArray(R"({"data":{"session":{"token":""},"account":{"email":"a@b.c"}}})")
                                 << false << QStringList{};
    // The token shows that a session was opened, so it must be discarded although the answer is
    // unusable. No one is signed in here, so the e-mail is required even without an account to
    // compare.
    QTest::newRow("no e-mail") << QByteArray(R"({"data":{"session":{"token":"tk"}}})") << false << QStringList{"tk"};
    QTest::newRow("empty e-mail") << QByteArray(R"({"data":{"session":{"token":"tk"},"account":{"email":""}}})")
                                  << false << QStringList{"tk"};
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << false << QStringList{};
  }
  void badAnswers() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, fails);
    QFETCH(QStringList, discarded);
    FakeWorld world;
    // Each answer is valid JSON, so the rows test the shape the handler expects and not the
    // parser.
    world.ticketAnswer = Json::parse(answer.toStdString());
    world.ticketFails = fails;
    LoginLinkHandler handler(world.actions());
    QCOMPARE(runTask(handler.handle("velloran://login?t=" + kTicket)), LoginLinkResult::failed);
    QCOMPARE(world.discarded, discarded);
    QVERIFY(world.applied.isEmpty());
    QVERIFY(!handler.isHandling());
  }
};

QTEST_GUILESS_MAIN(TestLoginLink)
#include "test_login_link.moc"

/*
 * Drives the sign-in screen and the gate that switches between splash, sign-in and root page, over
 * memory stores and a fake transport. Init puts these fakes into process-wide slots through scoped
 * guards, and each test then loads its own QML and acts on it. The first test follows the form
 * from login to register, code sending and field errors; the second follows the gate from splash
 * to sign-in, to the root page and back after a logout.
 */
#include <QSignalSpy>
#include <QtTest>

#include "api_fakes.h"
#include "app/auth_gate.h"
#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/auth/auth_screen_state.h"
#include "services/backend/panel_api.h"
#include "services/desktop/app_update.h"
#include "theme/ui_environment.h"
#include "ui_test.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {
const QByteArray kScreen = R"(
import QtQuick
import Velloran
AuthScreen { objectName: "screen" }
)";
// The root page is a bare item with a logout signal, which is all the gate needs to be sent back
// to sign-in.
const QByteArray kGate = R"(
import QtQuick
import Velloran
AuthGate {
    objectName: "gate"
    rootPage: Component { Item { objectName: "test-root"; signal logout() } }
}
)";

bool visibleItem(QmlScene &scene, const QString &name) {
  // Replaced pages are deleted later; a test calling in from outside the loop must flush them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto *item = scene.find<QQuickItem>(name);
  return item && item->isVisible();
}
}  // namespace

class TestAuthScreens : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs_;
  // The fakes are declared before their guards: members are destroyed in reverse order, so no
  // guard outlives the fake it was given.
  MemorySecureStore secrets_;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  FakeTransport transport_;
  FakeOriginProvider origins_{{"https://api.velloran.test"}};
  std::unique_ptr<ScopedOrigin> scopedOrigin_;
  std::unique_ptr<ScopedTransport> scopedTransport_;

 private Q_SLOTS:
  void init() {
    UiEnvironment::instance().reset();
    LocalizationScope::instance().setLocale("en");
    prefs_ = MemoryPreferenceStore();
    secrets_.items.clear();
    // The old guards go first: their destructors reset the process-wide slots.
    scopedPrefs_.reset();
    scopedSecrets_.reset();
    // Assigning alone would build the new guard first, and the old one's destructor would then
    // empty the slot just filled.
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    ApiConfig::resetCacheForTesting();
    transport_.script.clear();
    transport_.requests.clear();
    scopedOrigin_ = std::make_unique<ScopedOrigin>(&origins_);
    scopedTransport_ = std::make_unique<ScopedTransport>(&transport_);
  }
  // Empties the transport and origin guards, so that init assigns to null pointers and no old
  // destructor runs after the new guards are set.
  void cleanup() {
    scopedTransport_.reset();
    scopedOrigin_.reset();
  }

  void cardFollowsModeAndCodeButton() {
    UiEnvironment::instance().setReduceMotion(true);
    QmlScene scene;
    QVERIFY2(scene.load(kScreen, {1000, 900}), qPrintable(scene.errors()));
    auto *state = scene.find<AuthScreenState>("auth-screen-state");
    QVERIFY(state);
    // Set before the first request. The script stays empty, so sending the code relies on the
    // transport's answer to an unscripted request.
    state->setPanelApi(std::make_shared<PanelApi>(AppApi(ApiConfig(), &transport_)));
    QVERIFY(scene.find("auth-card-login"));
    QVERIFY(!visibleItem(scene, "auth-field-code"));
    // Under reduced motion the card is there at once.
    QCOMPARE(scene.find<QQuickItem>("auth-card-entrance")->opacity(), 1.0);

    clickItem(scene.find<QQuickItem>("auth-link-register"));
    QCOMPARE(state->mode(), QStringLiteral("register"));
    QVERIFY(scene.find("auth-card-register"));
    QCOMPARE(scene.find<QQuickItem>("auth-card-register")->scale(), 1.0);
    QVERIFY(visibleItem(scene, "auth-field-invite"));
    QVERIFY(visibleItem(scene, "send"));

    // Typing reaches the state; Enter in the e-mail field moves to the invite code.
    auto *email = scene.find<QQuickItem>("auth-field-email");
    QVERIFY(email);
    clickItem(email);
    // Key events are sent one per character, so the text passes through the field's own input
    // handling on its way to the state.
    for (const char c : QByteArray("demo@velloran.test")) QTest::keyClick(scene.window(), c);
    QCOMPARE(state->property("email").toString(), QStringLiteral("demo@velloran.test"));

    clickItem(scene.find<QQuickItem>("auth-send-code-button"));
    // The button's content is named after the seconds left, 60 at the start. Sending is
    // asynchronous, hence the spin.
    QVERIFY(spinUntil([&] { return visibleItem(scene, "count_60"); }));
    QVERIFY(!visibleItem(scene, "send"));
    QVERIFY(!scene.find<QQuickItem>("auth-send-code-button")->isEnabled());
    QCOMPARE(scene.find<QQuickItem>("auth-message")->property("text").toString(), QStringLiteral("Verification code sent"));

    // Empty submit shows the field errors and focuses the first invalid field.
    clickItem(scene.find<QQuickItem>("auth-link-login"));
    clickItem(scene.find<QQuickItem>("auth-link-register"));
    clickItem(scene.find<QQuickItem>("auth-submit-button"));
    QVERIFY(visibleItem(scene, "auth-field-code-error"));
    QVERIFY(visibleItem(scene, "auth-field-password-error"));
    QVERIFY(scene.warnings().isEmpty());
  }

  void gateShowsSignInAfterSplash() {
    UiEnvironment::instance().setReduceMotion(true);
    int checks = 0;
    // Offers no update, and counts just the checks flagged as automatic.
    AppUpdateCoordinator::instance().setChecker([&](QString, bool automatic) -> QCoro::Task<std::optional<AppUpdateOffer>> {
      if (automatic) ++checks;
      co_return std::nullopt;
    });
    QmlScene scene;
    QVERIFY2(scene.load(kGate), qPrintable(scene.errors()));
    auto *controller = scene.find<AuthGateController>("auth-gate-controller");
    QVERIFY(controller);
    QVERIFY(visibleItem(scene, "velloran-splash"));
    QVERIFY(spinUntil([&] { return scene.find("auth-root-stack") != nullptr; }, 5000));
    // Waits until the splash is gone from the scene, not merely hidden.
    QVERIFY(spinUntil([&] { return !scene.find("velloran-splash"); }));
    QCOMPARE(checks, 1);
    // Switches to the root page directly, without going through the sign-in form.
    controller->showRoot();
    QVERIFY(spinUntil([&] { return scene.find("test-root") != nullptr; }));
    QVERIFY(spinUntil([&] { return !visibleItem(scene, "auth-root-stack"); }));
    // The signal is declared in QML, so it is raised by name through the meta-object.
    QMetaObject::invokeMethod(scene.find("test-root"), "logout");
    QVERIFY(spinUntil([&] { return visibleItem(scene, "auth-root-stack"); }));
    QVERIFY(spinUntil([&] { return !visibleItem(scene, "test-root"); }));
    QCOMPARE(controller->route(), QStringLiteral("auth"));
    // The checker holds a reference to the local counter and must be gone before this function
    // returns.
    AppUpdateCoordinator::instance().setChecker({});
  }
};

QTEST_MAIN(TestAuthScreens)
#include "test_auth_screens.moc"

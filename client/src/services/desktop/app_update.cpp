/*
 * Reads the app's version, checks for a newer one and drives the update dialog's download button.
 * The coordinator takes the version from AppVersion, passes it to a checker (by default the remote
 * configuration) and gives an offer to the dialog shower or a manual result to the snack bar. The
 * waits are coroutines, so views can vanish in between and are tested again afterwards. AppVersion
 * and the coordinator are process-wide singletons, while dialog state belongs to one dialog.
 */
#include "services/desktop/app_update.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDebug>
#include <QJSEngine>
#include <QUrl>

#include "l10n/localization_scope.h"
#include "services/backend/remote_config_service.h"
#include "services/desktop/external_links.h"
#include "services/desktop/snack_bar_host.h"

namespace velloran {

// With the label "App", " 1.2.3 " gives "App v1.2.3" and a blank version "App v--". Upper-casing
// covers the whole line, so the v becomes V as well.
QString appVersionText(const QString &label, const QString &version, bool uppercase) {
  const QString trimmed = version.trimmed();
  QString text = label + (trimmed.isEmpty() ? QStringLiteral(" v--") : QStringLiteral(" v") + trimmed);
  return uppercase ? text.toUpper() : text;
}

// QUrl lower-cases the scheme, so "HTTPS" passes too. runDownload parses with the same tolerant
// mode, so the address tested here is the one opened.
bool isAcceptableDownloadUrl(const QString &url) {
  const QUrl parsed(url, QUrl::TolerantMode);
  return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

// ---- version -------------------------------------------------------------------------------

AppVersion::AppVersion(QObject *parent) : QObject(parent) {}

AppVersion &AppVersion::instance() {
  static AppVersion *version = new AppVersion();
  return *version;
}

AppVersion *AppVersion::create(QQmlEngine *, QJSEngine *) {
  auto *v = &instance();
  QJSEngine::setObjectOwnership(v, QJSEngine::CppOwnership);
  return v;
}

// The members change only after the reader has succeeded; if it throws, version_ and available_
// keep their values and no signal goes out.
QCoro::Task<QString> AppVersion::read() {
  QString value = reader_ ? co_await reader_() : QCoreApplication::applicationVersion();
  version_ = value;
  available_ = true;
  Q_EMIT versionChanged();
  co_return value;
}

// request_ stays set after the read, even a failed one, so no second read starts until reset().
// The local copy keeps the shared result alive if reset() drops request_ during the wait.
QCoro::Task<QString> AppVersion::packageVersion() {
  if (!request_) request_ = share(read());
  auto request = request_;
  co_return co_await *request;
}

void AppVersion::ensureLoaded() {
  if (!request_) request_ = share(read());
}

// Has no effect once a read has started; call reset() as well to make the next request use the new
// source.
void AppVersion::setReader(Reader reader) { reader_ = std::move(reader); }

void AppVersion::reset() {
  request_.reset();
  version_.clear();
  available_ = false;
  Q_EMIT versionChanged();
}

// ---- coordinator ---------------------------------------------------------------------------

namespace {
// The remote configuration decides whether an update exists and whether it is required.
QCoro::Task<std::optional<AppUpdateOffer>> remoteConfigChecker(QString version, bool automatic) {
  const std::optional<UpdateCheckResult> result =
      co_await RemoteConfigService::instance().checkForUpdate(std::move(version), automatic);
  if (!result) co_return std::nullopt;
  co_return AppUpdateOffer{result->version, result->url, result->mandatory, result->changelog};
}
}  // namespace

AppUpdateCoordinator::AppUpdateCoordinator(QObject *parent) : QObject(parent) {}

AppUpdateCoordinator &AppUpdateCoordinator::instance() {
  static AppUpdateCoordinator *coordinator = new AppUpdateCoordinator();
  return *coordinator;
}

AppUpdateCoordinator *AppUpdateCoordinator::create(QQmlEngine *, QJSEngine *) {
  auto *c = &instance();
  QJSEngine::setObjectOwnership(c, QJSEngine::CppOwnership);
  return c;
}

void AppUpdateCoordinator::setChecker(Checker checker) { checker_ = std::move(checker); }
void AppUpdateCoordinator::setDialogShower(DialogShower shower) { shower_ = std::move(shower); }
void AppUpdateCoordinator::setDefaultDialogShower(DialogShower shower) { defaultShower_ = std::move(shower); }

void AppUpdateCoordinator::setChecking(bool on) {
  if (on == checking_) return;
  checking_ = on;
  Q_EMIT checkingChanged();
}

QCoro::Task<> AppUpdateCoordinator::checkAppUpdate(bool automatic, QPointer<QObject> context, bool hasContext) {
  // Tested and set before the first wait: a second press meanwhile returns here.
  if (checking_) co_return;
  setChecking(true);
  // The destructor clears the mark on every way out, early returns and exceptions included. It is
  // created after the test above, so a refused second call does not clear the mark of the running
  // check.
  struct ClearMark {
    AppUpdateCoordinator *self;
    ~ClearMark() { self->setChecking(false); }
  } clear{this};

  // A null QPointer looks the same whether no view was given or the view was deleted; hasContext
  // tells the two apart.
  const auto mounted = [&] { return !hasContext || !context.isNull(); };
  auto &l10n = LocalizationScope::instance();
  try {
    const QString version = co_await AppVersion::instance().packageVersion();
    // A copy, so that replacing the checker during the wait does not destroy the function that is
    // still running. The shower below is copied for the same reason.
    auto checker = checker_ ? checker_ : Checker(remoteConfigChecker);
    const std::optional<AppUpdateOffer> offer = co_await checker(version, automatic);
    if (!mounted()) co_return;
    if (offer) {
      auto shower = shower_ ? shower_ : defaultShower_;
      if (shower) {
        co_await shower(*offer);
      } else {
        qWarning().noquote() << "[AppUpdate] No update dialog is bound; offer " + offer->version + " not shown";
      }
    } else if (!automatic) {
      SnackBarHost::instance().show(
          {.text = l10n.text(QStringLiteral("upToDate"), QString::fromUtf8("You\u2019re up to date"))});
    }
  } catch (...) {
    if (!automatic && mounted()) {
      // Should even this fail, the mark is cleared on the way out and the error goes up.
      SnackBarHost::instance().show({.text = l10n.text(QStringLiteral("updateCheckFailed"),
                                                       QStringLiteral("Request failed. Check your connection and try again."))});
    }
  }
}

void AppUpdateCoordinator::checkFromView(QObject *view) {
  // Passing true for hasContext means a null view counts as one already gone: the check runs but
  // shows nothing.
  QCoro::connect(checkAppUpdate(false, QPointer<QObject>(view), true), this, [] {});
}

// ---- dialog state --------------------------------------------------------------------------

void AppUpdateDialogState::setUrl(const QString &url) {
  if (url == url_) return;
  url_ = url;
  Q_EMIT changed();
}

void AppUpdateDialogState::setMandatory(bool on) {
  if (on == mandatory_) return;
  mandatory_ = on;
  Q_EMIT changed();
}

void AppUpdateDialogState::download() {
  // runDownload runs at once up to its first wait and sets opening_ there, so a second press
  // during the opening stops here.
  if (opening_) return;
  QCoro::connect(runDownload(), this, [] {});
}

QCoro::Task<> AppUpdateDialogState::runDownload() {
  QPointer<AppUpdateDialogState> self(this);
  opening_ = true;
  failed_ = false;
  Q_EMIT changed();
  bool ok = false;
  // A refused link skips the opening and leaves ok false, so the dialog shows it like a failed
  // attempt.
  if (isAcceptableDownloadUrl(url_)) {
    try {
      ok = co_await ExternalLinks::openExternal(QUrl(url_, QUrl::TolerantMode));
    } catch (...) {
      ok = false;
    }
  }
  // The dialog may have been destroyed during the wait; touching members then would use freed
  // memory.
  if (!self) co_return;
  opening_ = false;
  failed_ = !ok;
  Q_EMIT changed();
  // A mandatory update keeps its dialog open even after the link has opened.
  if (ok && !mandatory_) Q_EMIT closeRequested();
}

}  // namespace velloran

/*
 * Finds a reachable chat origin, obtains the user's identity and hands both to the native runner,
 * which shows the chat page. The preload controller does the same work ahead of time after a delay
 * and keeps the identity for a later open; its coroutines share one Core, whose generation tells a
 * current run from a cancelled one. The customer support functions drive a single process-wide
 * controller and turn a failed open into a snack bar, with a Telegram button when the failure
 * carries a link.
 */
#include "services/desktop/support_chat.h"

#include <QUrlQuery>
#include <cmath>

#include "services/backend/app_api.h"
#include "services/backend/remote_config_service.h"
#include "services/desktop/native_runner.h"
#include "services/desktop/snack_bar_host.h"
#include "theme/web_theme_tokens.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/http_transport.h"
#include "utils/url_launcher.h"
#include "velloran_build_settings.h"

namespace velloran {

namespace chat_texts {
QString configInvalid() { return QStringLiteral("在线客服配置无效，请稍后重试。"); }
QString noOrigin() { return QStringLiteral("客服暂时打不开，可以在 TG 联系我们。"); }
QString identitySyncFailed() { return QStringLiteral("在线客服身份同步失败，请稍后重试。"); }
QString identityIncomplete() { return QStringLiteral("在线客服身份资料不完整，请稍后重试。"); }
QString windowFailed() { return QStringLiteral("在线客服窗口打开失败，请稍后重试。"); }
QString unavailable() { return QStringLiteral("在线客服暂时不可用，请稍后重试。"); }
QString telegramAction() { return QStringLiteral("TG 联系"); }
}  // namespace chat_texts

// utf8_ is built from message_, not from the moved-out parameter; this relies on message_ being
// declared first. Storing the bytes keeps the pointer from what() valid as long as the exception
// lives.
AuthenticatedChatwootException::AuthenticatedChatwootException(QString message,
                                                               std::optional<QString> telegramFallbackUrl)
    : message_(std::move(message)),
      telegramFallbackUrl_(std::move(telegramFallbackUrl)),
      utf8_(message_.toStdString()) {}

// ---- identity ----

namespace {

// Missing, null and blank values all come back as nullopt. Other non-string values are kept as
// their JSON text, so the number 42 yields "42".
std::optional<QString> textField(const Json &object, const char *key) {
  const Json *value = findKey(object, key);
  if (!value || value->is_null()) return std::nullopt;
  const QString text = (value->is_string() ? jsonString(*value) : dumpJsonQ(*value)).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

ChatwootIdentity ChatwootIdentity::fromResponse(const Json &answer) {
  const Json *data = findKey(answer, "data");
  const Json &source = (data && data->is_object()) ? *data : answer;
  auto identifier = textField(source, "identifier");
  auto hash = textField(source, "identifier_hash");
  auto name = textField(source, "name");
  if (!identifier || !hash || !name) throw AuthenticatedChatwootException(chat_texts::identityIncomplete());
  ChatwootIdentity identity;
  identity.identifier = *identifier;
  identity.identifierHash = *hash;
  identity.name = *name;
  identity.email = textField(source, "email");
  identity.avatarUrl = textField(source, "avatar_url");
  // Attributes of another type are ignored and the default empty object stays, so the channel map
  // carries an object either way.
  if (const Json *attributes = findKey(source, "custom_attributes"); attributes && attributes->is_object()) {
    identity.customAttributes = *attributes;
  }
  return identity;
}

// The identifier sits at the top level and everything else under user. An absent email or avatar
// leaves its key out instead of sending null.
Json ChatwootIdentity::toChannelMap() const {
  Json user = Json::object();
  user["identifier_hash"] = identifierHash.toStdString();
  user["name"] = name.toStdString();
  if (email) user["email"] = email->toStdString();
  if (avatarUrl) user["avatar_url"] = avatarUrl->toStdString();
  user["custom_attributes"] = customAttributes;
  Json map = Json::object();
  map["identifier"] = identifier.toStdString();
  map["user"] = std::move(user);
  return map;
}

// ---- service ----

namespace {

// GET /support/chatwoot/identity through a new API client.
QCoro::Task<Json> fetchIdentityFromApi() {
  // The client is a local of this coroutine, so it lives until the awaited request has answered.
  AppApi api;
  auto request = api.getChatwootIdentity();
  Json answer = co_await std::move(request);
  co_return answer;
}

std::function<QCoro::Task<Json>()> &defaultIdentityFetcher() {
  static std::function<QCoro::Task<Json>()> fetcher = fetchIdentityFromApi;
  return fetcher;
}

std::function<QString()> &defaultSupportTelegramUrl() {
  static std::function<QString()> provider = [] {
    return RemoteConfigService::instance().contactInfo().supportTelegramUrl;
  };
  return provider;
}

bool isHttpsWithHost(const QUrl &url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

void AuthenticatedChatwootService::setDefaultIdentityFetcher(std::function<QCoro::Task<Json>()> fetcher) {
  // An empty function is swapped for the API call here, so the slot stays callable and
  // loadIdentity needs no check.
  defaultIdentityFetcher() = fetcher ? std::move(fetcher) : fetchIdentityFromApi;
}

void AuthenticatedChatwootService::setDefaultSupportTelegramUrl(std::function<QString()> provider) {
  defaultSupportTelegramUrl() = provider ? std::move(provider) : [] {
    return RemoteConfigService::instance().contactInfo().supportTelegramUrl;
  };
}

AuthenticatedChatwootService::AuthenticatedChatwootService()
    : AuthenticatedChatwootService(QString::fromUtf8(build::kChatPrimaryOrigin),
                                   QString::fromUtf8(build::kChatBackupOrigin),
                                   QString::fromUtf8(build::kChatWebsiteToken)) {}

AuthenticatedChatwootService::AuthenticatedChatwootService(QString primaryBaseUrl, QString backupBaseUrl,
                                                           QString websiteToken, ChatCollaborators collaborators)
    : primaryBaseUrl_(std::move(primaryBaseUrl)),
      backupBaseUrl_(std::move(backupBaseUrl)),
      websiteToken_(std::move(websiteToken)),
      collaborators_(std::move(collaborators)) {}

NativeRunner &AuthenticatedChatwootService::runner() const {
  return collaborators_.runner ? *collaborators_.runner : NativeRunner::instance();
}

// Blanks and trailing slashes are cut first, so a base ending in "host//" gives "host/widget". The
// token is percent-encoded before it joins the query: a&b becomes a%26b and cannot start a second
// parameter. An empty base leaves just "/widget", which has no scheme or host and fails
// isHttpsWithHost.
QUrl AuthenticatedChatwootService::widgetUriFor(const QString &base) const {
  QString text = base.trimmed();
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  QUrl url(text + QStringLiteral("/widget"));
  url.setQuery(QStringLiteral("website_token=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(websiteToken_.trimmed())),
               QUrl::StrictMode);
  return url;
}

QUrl AuthenticatedChatwootService::widgetUri() const { return widgetUriFor(primaryBaseUrl_); }

// Asks the service's own provider, else the process-wide one; an empty link from it falls through
// to the built-in address.
QString AuthenticatedChatwootService::telegramFallbackUrl() const {
  auto provider = collaborators_.supportTelegramUrl ? collaborators_.supportTelegramUrl : defaultSupportTelegramUrl();
  if (provider) {
    const QString link = provider();
    if (!link.isEmpty()) return link;
  }
  return QString::fromUtf8(build::kSupportFallbackUrl);
}

QCoro::Task<ChatwootIdentity> AuthenticatedChatwootService::loadIdentity() const {
  // A copy, because the callable must outlive the suspended fetch even if the default fetcher is
  // replaced meanwhile.
  auto fetch = collaborators_.fetchIdentity ? collaborators_.fetchIdentity : defaultIdentityFetcher();
  try {
    const Json answer = co_await fetch();
    co_return ChatwootIdentity::fromResponse(answer);
  } catch (const AuthenticatedChatwootException &) {
    // Keeps the more exact "identity incomplete" message from fromResponse, which the catch-all
    // below would replace with "sync failed".
    throw;
  } catch (...) {
    throw AuthenticatedChatwootException(chat_texts::identitySyncFailed());
  }
}

// Takes only scheme and authority from the page address, so the website token is not sent with the
// probe. A timeout, a transport error or a status other than 200, even 204, counts as unreachable;
// nothing is thrown to the caller for these.
QCoro::Task<bool> AuthenticatedChatwootService::probeHost(QUrl widgetUri) const {
  QUrl probe;
  probe.setScheme(widgetUri.scheme());
  probe.setAuthority(widgetUri.authority());
  probe.setPath(QStringLiteral("/packs/js/sdk.js"));
  HttpRequest request;
  request.method = "GET";
  request.url = probe;
  request.maxBodyBytes = 8 * 1024 * 1024;
  HttpTransport &transport = collaborators_.transport ? *collaborators_.transport : HttpTransport::instance();
  Clock &clock = collaborators_.clock ? *collaborators_.clock : Clock::instance();
  try {
    QCoro::Task<HttpResponse> limited =
        withTimeout(transport.send(std::move(request)), collaborators_.probeTimeoutMs, clock);
    const HttpResponse response = co_await std::move(limited);
    co_return response.status == 200;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<QUrl> AuthenticatedChatwootService::reachableWidgetUri() const {
  // The primary origin must be well formed even when the backup would answer; a malformed backup
  // is merely skipped in the loop.
  if (!isHttpsWithHost(widgetUri()) || websiteToken_.trimmed().isEmpty()) {
    throw AuthenticatedChatwootException(chat_texts::configInvalid());
  }
  // Origins are probed one after the other, primary first, and the first success ends the search.
  // With the default limit of 3000 ms, two silent origins take about 6 seconds before the
  // exception below.
  for (const QString &base : {primaryBaseUrl_, backupBaseUrl_}) {
    if (base.trimmed().isEmpty()) continue;
    const QUrl uri = widgetUriFor(base);
    if (!isHttpsWithHost(uri)) continue;
    const bool reachable = co_await probeHost(uri);
    if (reachable) co_return uri;
  }
  throw AuthenticatedChatwootException(chat_texts::noOrigin(), telegramFallbackUrl());
}

// Unlike openChat, this passes on a declined preload as false and lets runner errors through
// unchanged; runPreload handles both.
QCoro::Task<bool> AuthenticatedChatwootService::preloadChat(ChatwootIdentity identity) const {
  const QUrl uri = co_await reachableWidgetUri();
  const QString url = uri.toString(QUrl::FullyEncoded);
  Json map = identity.toChannelMap();
  auto preloading = runner().preloadAuthenticatedWidget(url, std::move(map));
  const bool preloaded = co_await std::move(preloading);
  co_return preloaded;
}

QCoro::Task<bool> AuthenticatedChatwootService::openChat(std::optional<ChatwootIdentity> preloadedIdentity) const {
  // The origin is settled before the identity, so no identity is fetched when no origin answers.
  const QUrl uri = co_await reachableWidgetUri();
  std::optional<ChatwootIdentity> identity = std::move(preloadedIdentity);
  if (!identity) identity = co_await loadIdentity();
  const QString url = uri.toString(QUrl::FullyEncoded);
  Json map = identity->toChannelMap();
  bool opened = false;
  try {
    auto opening = runner().openAuthenticatedWidget(url, std::move(map));
    opened = co_await std::move(opening);
  } catch (const NativeChannelError &error) {
    // This one code gets the identity message; other channel errors, and a plain false answer
    // further down, read as a window failure.
    if (error.code() == QLatin1String("identity_sync_failed")) {
      throw AuthenticatedChatwootException(chat_texts::identitySyncFailed());
    }
    throw AuthenticatedChatwootException(chat_texts::windowFailed());
  } catch (const AuthenticatedChatwootException &) {
    throw;
  } catch (...) {
    throw AuthenticatedChatwootException(chat_texts::windowFailed());
  }
  if (!opened) throw AuthenticatedChatwootException(chat_texts::windowFailed());
  co_return true;
}

QCoro::Task<> AuthenticatedChatwootService::closeChat() const { co_await runner().closeAuthenticatedWidget(); }

// ---- preload controller ----

struct ChatwootPreloadController::Core {
  AuthenticatedChatwootService service;
  qint64 delayMs = 5000;
  Wait wait;
  ChatwootPreloadState state = ChatwootPreloadState::idle;
  // Set together with the ready state. open() also compares this pointer to learn whether the
  // identity it used is still the current one.
  std::shared_ptr<const ChatwootIdentity> preloadedIdentity;
  // Present while a preload runs, but not during the delay before it; open() waits on it to join
  // that preload.
  std::shared_ptr<Completion<void>> inFlight;
  // Each run remembers the value it started with and compares it after every await.
  quint64 generation = 0;
};

namespace {

using Core = ChatwootPreloadController::Core;

// Loads the identity, then preloads the window with it, and stores the result only if the
// generation still matches. If a run starts at generation 0 and reset() raises it to 1, the run
// returns after its current await without touching the state. Failures end in the failed state and
// do not reach the caller.
QCoro::Task<> runPreload(std::shared_ptr<Core> core, quint64 g) {
  core->state = ChatwootPreloadState::preloading;
  try {
    const ChatwootIdentity identity = co_await core->service.loadIdentity();
    if (core->generation != g) co_return;
    auto preloading = core->service.preloadChat(identity);
    const bool ok = co_await std::move(preloading);
    if (core->generation != g) co_return;
    // Turns a declined preload into an exception so that it shares the cleanup of real failures.
    if (!ok) throw std::runtime_error("chat preload declined");
    core->preloadedIdentity = std::make_shared<const ChatwootIdentity>(identity);
    core->state = ChatwootPreloadState::ready;
  } catch (...) {
    if (core->generation == g) {
      core->preloadedIdentity.reset();
      core->state = ChatwootPreloadState::failed;
    }
  }
  // A stale run must leave this alone, since the field may already belong to a newer preload.
  if (core->generation == g) core->inFlight.reset();
}

QCoro::Task<> runAfterDelay(std::shared_ptr<Core> core, quint64 g) {
  try {
    auto wait = core->wait;
    co_await wait(core->delayMs);
  } catch (...) {
    // The failed state lets a later schedule() try again.
    if (core->generation == g) core->state = ChatwootPreloadState::failed;
    co_return;
  }
  // A timer cannot be stopped, only outdated: reset() and a cancelling open() raise the
  // generation, so the old delay ends here without starting a preload.
  if (core->generation != g || core->state != ChatwootPreloadState::scheduled) co_return;
  // Held before it starts: a preload that finishes at once clears it itself.
  auto running = std::make_shared<Completion<void>>();
  core->inFlight = running;
  detail::pipeInto<void>(runPreload(core, g), running);
  co_await *running;
}

}  // namespace

ChatwootPreloadController::ChatwootPreloadController(AuthenticatedChatwootService service, qint64 delayMs, Wait wait)
    : core_(std::make_shared<Core>()) {
  core_->service = std::move(service);
  core_->delayMs = delayMs;
  core_->wait = wait ? std::move(wait) : Wait([](qint64 ms) { return Clock::instance().sleep(ms); });
}

ChatwootPreloadState ChatwootPreloadController::state() const { return core_->state; }

std::optional<ChatwootIdentity> ChatwootPreloadController::preloadedIdentity() const {
  if (!core_->preloadedIdentity) return std::nullopt;
  return *core_->preloadedIdentity;
}

quint64 ChatwootPreloadController::generation() const { return core_->generation; }

bool ChatwootPreloadController::hasInFlight() const { return static_cast<bool>(core_->inFlight); }

void ChatwootPreloadController::schedule() {
  // Calls made while a preload is scheduled, running or ready do nothing, so repeated calls start
  // no second timer.
  if (core_->state != ChatwootPreloadState::idle && core_->state != ChatwootPreloadState::failed) return;
  core_->state = ChatwootPreloadState::scheduled;
  // Not awaited: the task runs on by itself, and its own reference to the core keeps the state
  // alive if the controller is destroyed first.
  runAfterDelay(core_, core_->generation);
}

// Cancels a preload still in its delay, joins one already running, and uses a ready identity if
// there is one. In the remaining cases it opens from scratch, loading a new identity. Failures
// reach the caller as exceptions.
QCoro::Task<> ChatwootPreloadController::open() {
  // Held locally because the controller may be gone by the time an await resumes.
  auto core = core_;
  if (core->state == ChatwootPreloadState::scheduled) {
    ++core->generation;
    core->state = ChatwootPreloadState::idle;
  }
  if (core->state == ChatwootPreloadState::preloading && core->inFlight) {
    auto running = core->inFlight;
    co_await *running;
  }
  // Read again after the wait, since the joined preload may have failed or been reset; either case
  // falls through to the plain open below.
  if (core->state == ChatwootPreloadState::ready && core->preloadedIdentity) {
    auto identity = core->preloadedIdentity;
    std::exception_ptr failure;
    try {
      auto opening = core->service.openChat(*identity);
      co_await std::move(opening);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Drops the identity only if it is still the one this call used; a reset and a new preload
      // may have stored another during the await. Going back to idle makes the next open fetch
      // afresh and lets schedule() work again.
      if (core->preloadedIdentity == identity) {
        core->preloadedIdentity.reset();
        core->state = ChatwootPreloadState::idle;
      }
      std::rethrow_exception(failure);
    }
    // The identity stays ready after a success, so the next open reuses it.
    co_return;
  }
  auto opening = core->service.openChat();
  co_await std::move(opening);
}

QCoro::Task<> ChatwootPreloadController::reset() {
  auto core = core_;
  // All state is cleared before the await, so a preload that finishes while the window closes is
  // already stale, and the controller is idle even if closing throws.
  ++core->generation;
  core->state = ChatwootPreloadState::idle;
  core->preloadedIdentity.reset();
  core->inFlight.reset();
  co_await core->service.closeChat();
}

// ---- customer support ----

namespace {

std::shared_ptr<ChatwootPreloadController> &processController() {
  static std::shared_ptr<ChatwootPreloadController> controller;
  return controller;
}

}  // namespace

ChatwootPreloadController &CustomerSupportService::preload() {
  auto &controller = processController();
  if (!controller) controller = std::make_shared<ChatwootPreloadController>();
  return *controller;
}

void CustomerSupportService::setController(std::shared_ptr<ChatwootPreloadController> controller) {
  processController() = std::move(controller);
}

void CustomerSupportService::schedulePreload() { preload().schedule(); }

QCoro::Task<> CustomerSupportService::resetPreload() {
  // Called for its side effect: it creates the controller if none exists, so the pointer copied
  // next is not null. That copy keeps the controller alive if setController replaces it during the
  // await.
  preload();
  auto controller = processController();
  co_await controller->reset();
}

QCoro::Task<> CustomerSupportService::openChat() {
  preload();
  auto controller = processController();
  co_await controller->open();
}

// Rethrows the failure to learn its type. A null failure or a foreign exception keeps the general
// "unavailable" text and gets no button.
void CustomerSupportService::showOpenChatError(const SupportUiContext &context, std::exception_ptr failure) {
  QString text = chat_texts::unavailable();
  std::optional<QString> link;
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const AuthenticatedChatwootException &error) {
    text = error.message();
    link = error.telegramFallbackUrl();
  } catch (...) {
  }
  // Chooses the colour pair by the canvas: a luminance of 0.29 takes the dark pair, 0.3 the light
  // one.
  const bool dark = relativeLuminance(context.canvasColor) < 0.3;
  SnackBarMessage message;
  message.text = text;
  message.background = QColor::fromRgba(dark ? 0xFF421D1A : 0xFFFFEFEB);
  message.textColor = QColor::fromRgba(dark ? 0xFFFFC7C1 : 0xFF6C1614);
  message.floating = true;
  if (link && !link->isEmpty()) {
    // A bar with a button stays up so that the user has time to press it. The action holds its own
    // copy of the link, as it runs after this function has returned.
    message.persistent = true;
    message.action = SnackBarAction{chat_texts::telegramAction(), message.textColor,
                                    [url = *link] { openTelegramFallback(url); }};
  }
  SnackBarHost &host = context.host ? *context.host : SnackBarHost::instance();
  host.show(std::move(message));
}

// Starts the launch and returns without waiting; exceptions from it are swallowed. The lambda
// captures nothing, because its closure is gone while the coroutine may still be suspended: the
// address is passed by value into the coroutine, and the launcher by reference, so it must outlive
// the launch.
void CustomerSupportService::openTelegramFallback(const QString &link, UrlLauncher *launcher) {
  UrlLauncher &launch = launcher ? *launcher : UrlLauncher::instance();
  // The launch's own answer is not looked at.
  [](UrlLauncher &l, QUrl url) -> QCoro::Task<> {
    try {
      auto opening = l.openExternal(std::move(url));
      co_await std::move(opening);
    } catch (...) {
    }
  }(launch, QUrl(link));
}

}  // namespace velloran

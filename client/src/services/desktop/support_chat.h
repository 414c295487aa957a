#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "utils/json.h"

namespace velloran {

class Clock;
class HttpTransport;
class NativeRunner;
class SnackBarHost;
class UrlLauncher;

// The user's signed identity for the support chat, as the back end issues it.
struct ChatwootIdentity {
  QString identifier;
  QString identifierHash;
  QString name;
  std::optional<QString> email;
  std::optional<QString> avatarUrl;
  Json customAttributes = Json::object();

  // Reads data when it is an object, else the answer itself; throws
  // AuthenticatedChatwootException when identifier, identifier_hash or name is missing.
  static ChatwootIdentity fromResponse(const Json &answer);
  Json toChannelMap() const;
  bool operator==(const ChatwootIdentity &) const = default;
};

// Every chat failure a user can meet; only "no origin answers" carries the Telegram link.
class AuthenticatedChatwootException : public std::exception {
 public:
  explicit AuthenticatedChatwootException(QString message, std::optional<QString> telegramFallbackUrl = std::nullopt);
  const QString &message() const { return message_; }
  const std::optional<QString> &telegramFallbackUrl() const { return telegramFallbackUrl_; }
  const char *what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::optional<QString> telegramFallbackUrl_;
  std::string utf8_;
};

namespace chat_texts {
QString configInvalid();
QString noOrigin();
QString identitySyncFailed();
QString identityIncomplete();
QString windowFailed();
QString unavailable();
QString telegramAction();
}  // namespace chat_texts

// What the chat service talks to; an empty or null member means the process-wide one.
struct ChatCollaborators {
  std::function<QCoro::Task<Json>()> fetchIdentity;  // GET /support/chatwoot/identity
  std::function<QString()> supportTelegramUrl;       // the contact section's support link
  NativeRunner *runner = nullptr;
  HttpTransport *transport = nullptr;
  Clock *clock = nullptr;
  qint64 probeTimeoutMs = 3000;
};

class AuthenticatedChatwootService {
 public:
  AuthenticatedChatwootService();  // the built-in origins and website token
  AuthenticatedChatwootService(QString primaryBaseUrl, QString backupBaseUrl, QString websiteToken,
                               ChatCollaborators collaborators = {});

  const QString &primaryBaseUrl() const { return primaryBaseUrl_; }
  const QString &backupBaseUrl() const { return backupBaseUrl_; }
  const QString &websiteToken() const { return websiteToken_; }

  QCoro::Task<ChatwootIdentity> loadIdentity() const;
  QCoro::Task<bool> preloadChat(ChatwootIdentity identity) const;
  // True, or throws AuthenticatedChatwootException.
  QCoro::Task<bool> openChat(std::optional<ChatwootIdentity> preloadedIdentity = std::nullopt) const;
  QCoro::Task<> closeChat() const;

  QUrl widgetUri() const;
  QString telegramFallbackUrl() const;
  QUrl widgetUriFor(const QString &base) const;
  // The chat page address of the first origin whose SDK script answers 200.
  QCoro::Task<QUrl> reachableWidgetUri() const;
  QCoro::Task<bool> probeHost(QUrl widgetUri) const;

  // Process-wide sources used when a service has none of its own; empty restores the defaults
  // (the API client's identity call, the remote configuration's contact).
  static void setDefaultIdentityFetcher(std::function<QCoro::Task<Json>()> fetcher);
  static void setDefaultSupportTelegramUrl(std::function<QString()> provider);

 private:
  NativeRunner &runner() const;

  QString primaryBaseUrl_;
  QString backupBaseUrl_;
  QString websiteToken_;
  ChatCollaborators collaborators_;
};

enum class ChatwootPreloadState { idle, scheduled, preloading, ready, failed };

// Prepares the chat window in the background a few seconds after sign-in so that opening it
// later is immediate. Every cancel or reset moves the generation on; older runs then change
// nothing.
class ChatwootPreloadController {
 public:
  using Wait = std::function<QCoro::Task<>(qint64 ms)>;

  explicit ChatwootPreloadController(AuthenticatedChatwootService service = {}, qint64 delayMs = 5000,
                                     Wait wait = {});

  ChatwootPreloadState state() const;
  std::optional<ChatwootIdentity> preloadedIdentity() const;
  quint64 generation() const;
  bool hasInFlight() const;

  void schedule();
  QCoro::Task<> open();
  QCoro::Task<> reset();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// What showOpenChatError needs of the place it is shown from.
struct SupportUiContext {
  QColor canvasColor;
  SnackBarHost *host = nullptr;  // nullptr: the process-wide host
};

// The support entry points the screens use; one preload controller for the whole process.
class CustomerSupportService {
 public:
  static void schedulePreload();
  static QCoro::Task<> resetPreload();
  static QCoro::Task<> openChat();
  static void showOpenChatError(const SupportUiContext &context, std::exception_ptr failure);
  static void openTelegramFallback(const QString &link, UrlLauncher *launcher = nullptr);
  static bool usesAuthenticatedChatwoot() { return true; }

  // Replaces the process's controller (tests); nullptr goes back to a fresh built-in one.
  static void setController(std::shared_ptr<ChatwootPreloadController> controller);

 private:
  static ChatwootPreloadController &preload();
};

}  // namespace velloran

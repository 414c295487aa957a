#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "utils/json.h"

namespace velloran {

// A link addressed to the sign-in handler: velloran://login?t=<ticket>. Without a ticket it
// stands for a link meant for us but malformed.
struct LoginLink {
  std::optional<QString> ticket;

  // Nothing when the text is not a login link at all.
  static std::optional<LoginLink> parse(const QString &uri);
};

enum class LoginLinkResult { signedIn, failed, cancelled, ignored };

// Turns a login link into a session: one link at a time, each ticket once per run, and never
// a second account without the user's confirmation.
class LoginLinkHandler {
 public:
  struct Actions {
    std::function<QCoro::Task<std::optional<QString>>()> getSessionToken;
    std::function<QCoro::Task<std::optional<QString>>()> getCurrentEmail;
    std::function<QCoro::Task<Json>(QString ticket)> ticketLogin;
    std::function<QCoro::Task<bool>(QString email)> confirmSwitch;
    std::function<QCoro::Task<void>(QString token, bool hadSession)> applySession;
    std::function<QCoro::Task<void>(QString token)> discardSession;
  };

  explicit LoginLinkHandler(Actions actions) : actions_(std::move(actions)) {}

  // Never throws. The handler must outlive the returned task.
  QCoro::Task<LoginLinkResult> handle(QString uri);

  bool isHandling() const { return _isHandling; }

 private:
  QCoro::Task<void> discard(const QString &token);

  Actions actions_;
  bool _isHandling = false;
  std::optional<QString> _lastTicket;  // never cleared: a link opened twice is handled once
};

}  // namespace velloran

/*
 * Checks a login link, exchanges its ticket for a session and decides whether that session is
 * applied or discarded. Parsing separates foreign text (no value, ignored) from a malformed link
 * of ours (a LoginLink without ticket, failed). The handler then runs its injected actions in a
 * fixed order: read the current session, redeem the ticket, compare accounts, ask, check again,
 * apply. A new token that is not applied is handed to discard.
 */
#include "app/login_link.h"

#include <QDebug>
#include <QRegularExpression>

#include "utils/uri.h"

namespace velloran {

namespace {

const QRegularExpression &ticketPattern() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{8,128}$"));
  return re;
}

bool isLoginTarget(const Uri &uri) {
  return uri.scheme.toLower() == QLatin1String("velloran") && uri.hasAuthority && uri.host == QLatin1String("login") &&
         uri.path.isEmpty();
}

// The raw authority ("user@host:port"), to see an empty port or user part that the parsed
// form cannot tell from an absent one.
QString rawAuthority(const QString &text) {
  const qsizetype start = text.indexOf(QLatin1String("://"));
  if (start < 0) return {};
  QString rest = text.mid(start + 3);
  const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
  return end < 0 ? rest : rest.left(end);
}

}  // namespace

std::optional<LoginLink> LoginLink::parse(const QString &text) {
  std::optional<Uri> uri = parseUri(text);
  bool queryUndecodable = false;
  if (!uri) {
    // A bad escape in the query fails the whole parse; without the query the link may still
    // be ours, and then it is malformed rather than foreign.
    const qsizetype q = text.indexOf(u'?');
    if (q < 0) return std::nullopt;
    const qsizetype hash = text.indexOf(u'#', q);
    uri = parseUri(text.left(q) + (hash < 0 ? QString() : text.mid(hash)));
    if (!uri) return std::nullopt;
    queryUndecodable = true;
  }
  if (!isLoginTarget(*uri)) return std::nullopt;
  if (queryUndecodable) return LoginLink{};

  std::optional<QString> ticket;
  int count = 0;
  // Decoding pair by pair makes repeats countable: "t=a&t=b" gives a count of 2, and the ticket is
  // dropped as ambiguous.
  for (const QString &pair : uri->query.split(u'&', Qt::SkipEmptyParts)) {
    const auto decoded = parseQueryParameters(pair);
    if (!decoded) return LoginLink{};
    if (decoded->contains(QStringLiteral("t"))) {
      ++count;
      ticket = decoded->value(QStringLiteral("t"));
    }
  }
  if (count != 1) ticket.reset();

  const QString authority = rawAuthority(text);
  const bool hasUserInfo = authority.contains(u'@');
  const bool hasPort = authority.contains(u':');
  const bool hasFragment = text.contains(u'#');
  if (hasUserInfo || hasPort || hasFragment || !ticket) return LoginLink{};
  if (!ticketPattern().match(*ticket).hasMatch()) return LoginLink{};
  return LoginLink{ticket};
}

namespace {

// Follows the keys down through nested objects; a missing key, a non-object on the way or a
// non-string at the end gives no value instead of an exception.
std::optional<QString> textAt(const Json &answer, std::initializer_list<const char *> path) {
  const Json *node = &answer;
  for (const char *key : path) {
    if (!node->is_object()) return std::nullopt;
    const auto it = node->find(key);
    if (it == node->end()) return std::nullopt;
    node = &*it;
  }
  if (!node->is_string()) return std::nullopt;
  return QString::fromStdString(node->get<std::string>());
}

QString normalisedEmail(const QString &email) { return email.trimmed().toLower(); }

}  // namespace

QCoro::Task<void> LoginLinkHandler::discard(const QString &token) {
  if (token.isEmpty()) co_return;
  try {
    co_await actions_.discardSession(token);
  } catch (...) {
    // A session we do not use; the server lets it expire if the discard fails.
  }
}

QCoro::Task<LoginLinkResult> LoginLinkHandler::handle(QString uri) {
  const std::optional<LoginLink> link = LoginLink::parse(uri);
  if (!link) co_return LoginLinkResult::ignored;
  if (!link->ticket) co_return LoginLinkResult::failed;
  if (_isHandling || _lastTicket == link->ticket) co_return LoginLinkResult::ignored;

  _isHandling = true;
  // Remembered before the first wait, so a ticket whose attempt fails or is cancelled is not tried
  // again either.
  _lastTicket = link->ticket;
  // Clears the flag on each way out, including the early co_return below. It runs after the final
  // discard, so a second link is ignored until then.
  struct Reset {
    bool &flag;
    ~Reset() { flag = false; }
  } reset{_isHandling};

  QString newToken;
  LoginLinkResult result = LoginLinkResult::failed;
  bool mustDiscard = false;
  try {
    const std::optional<QString> oldToken = co_await actions_.getSessionToken();
    const bool hadSession = oldToken && !oldToken->isEmpty();
    std::optional<QString> currentEmail;
    if (hadSession) currentEmail = co_await actions_.getCurrentEmail();

    const Json answer = co_await actions_.ticketLogin(*link->ticket);
    const std::optional<QString> token = textAt(answer, {"data", "session", "token"});
    const std::optional<QString> email = textAt(answer, {"data", "account", "email"});
    // No token was received, so there is nothing to discard.
    if (!token) co_return LoginLinkResult::failed;
    newToken = *token;
    if (newToken.isEmpty() || !email || email->isEmpty()) {
      mustDiscard = true;
    } else if (hadSession && currentEmail && normalisedEmail(*currentEmail) == normalisedEmail(*email)) {
      // The same account is already signed in: its session stays.
      mustDiscard = true;
      result = LoginLinkResult::ignored;
    } else if (hadSession && !(co_await actions_.confirmSwitch(*email))) {
      mustDiscard = true;
      result = LoginLinkResult::cancelled;
    } else if (co_await actions_.getSessionToken() != oldToken) {
      // A sign-in or sign-out finished while the user looked at the dialog.
      mustDiscard = true;
      result = LoginLinkResult::cancelled;
    } else {
      co_await actions_.applySession(newToken, hadSession);
      result = LoginLinkResult::signedIn;
    }
  } catch (const std::exception &e) {
    qDebug().noquote() << QStringLiteral("[LoginLink] Login link failed: ") + QString::fromUtf8(e.what());
    mustDiscard = true;
    result = LoginLinkResult::failed;
  } catch (...) {
    mustDiscard = true;
    result = LoginLinkResult::failed;
  }
  // A co_await is not allowed inside a catch block, so the handlers above only set the flag. The
  // token is still empty if the login itself threw, and discard then does nothing.
  if (mustDiscard) co_await discard(newToken);
  co_return result;
}

}  // namespace velloran

/*
 * Checks the login, register and reset forms and sends them to the back end. submit() validates,
 * then either focuses the first invalid field or hands over to runSubmit(), which stores the
 * session token before signedIn() is emitted; a successful reset returns to the login form
 * instead. Verification codes take a separate path, from sendVerify() to a countdown that ticks
 * once a second. Both request coroutines hold their own reference to the API client and check that
 * the object still exists before they report.
 */
#include "screens/auth/auth_screen_state.h"

#include <QPointer>
#include <QRegularExpression>
#include <stdexcept>

#include "services/backend/api_config.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"

namespace velloran {

namespace {

const QRegularExpression &emailPattern() {
  // Unicode blanks count as blanks, as in the form's own rule.
  static const QRegularExpression re(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"),
                                     QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// A sign-in answer that carries no session: the card says so instead of entering a shell that
// cannot reach the back end.
class MissingSessionError : public std::runtime_error {
 public:
  MissingSessionError() : std::runtime_error("sign-in answer without a session token") {}
};

// setMode() ignores any other string, which keeps unknown modes out of the comparisons below.
bool isMode(const QString &mode) {
  return mode == QLatin1String("login") || mode == QLatin1String("register") || mode == QLatin1String("reset");
}

}  // namespace

AuthScreenState::AuthScreenState(QObject *parent) : QObject(parent) {}

AuthScreenState::~AuthScreenState() {
  // The scheduled callback captures a bare this, so a pending tick must be cancelled or it would
  // run on a destroyed object.
  if (countdownTimer_) Clock::instance().cancel(countdownTimer_);
}

// A null pointer makes the next request create a default client; a request already running keeps
// the client it copied.
void AuthScreenState::setPanelApi(std::shared_ptr<PanelApi> api) { api_ = std::move(api); }

QString AuthScreenState::label(const char *english, const char *chinese) const {
  return chinese_ ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

void AuthScreenState::setMode(const QString &mode) {
  if (mode == mode_ || !isMode(mode)) return;
  mode_ = mode;
  // Typed values and the countdown stay; error texts, the status line and the reveal go.
  message_.clear();
  messageIsError_ = false;
  passwordVisible_ = false;
  emailError_.clear();
  emailCodeError_.clear();
  passwordError_.clear();
  newPasswordError_.clear();
  // The signals wait until every field is updated, so no handler sees the new mode beside old
  // errors.
  Q_EMIT modeChanged();
  Q_EMIT messageChanged();
  Q_EMIT passwordVisibleChanged();
  Q_EMIT errorsChanged();
}

void AuthScreenState::setChinese(bool chinese) {
  if (chinese == chinese_) return;
  chinese_ = chinese;
  Q_EMIT chineseChanged();
}

void AuthScreenState::setPasswordVisible(bool visible) {
  if (visible == passwordVisible_) return;
  passwordVisible_ = visible;
  Q_EMIT passwordVisibleChanged();
}

// An empty result means valid. Text made only of blanks counts as missing.
QString AuthScreenState::validateRequired(const QString &value, const QString &fieldLabel) const {
  if (!value.trimmed().isEmpty()) return {};
  return chinese_ ? QStringLiteral("请输入") + fieldLabel : fieldLabel + QStringLiteral(" is required");
}

QString AuthScreenState::validateEmail(const QString &value) const {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) return validateRequired(trimmed, label("Email", "邮箱"));
  if (!emailPattern().match(trimmed).hasMatch()) return label("Enter a valid email address", "请输入有效的邮箱地址");
  return {};
}

bool AuthScreenState::validateForm() {
  emailError_ = validateEmail(email_);
  // Errors are cleared first so that one left on a field the current mode does not check cannot
  // block the form. Login checks e-mail and password, register adds the code, and reset checks the
  // code and the new password. The invite code is not checked.
  emailCodeError_.clear();
  passwordError_.clear();
  newPasswordError_.clear();
  if (mode_ != QLatin1String("login")) emailCodeError_ = validateRequired(emailCode_, label("Verification Code", "验证码"));
  if (mode_ == QLatin1String("reset")) {
    newPasswordError_ = validateRequired(newPassword_, label("New Password", "新密码"));
  } else {
    passwordError_ = validateRequired(password_, label("Password", "密码"));
  }
  Q_EMIT errorsChanged();
  return emailError_.isEmpty() && emailCodeError_.isEmpty() && passwordError_.isEmpty() && newPasswordError_.isEmpty();
}

// Repeats the rules of validateForm() in a fixed order and emits at most one request. A rule added
// only there would refuse the form without moving the focus.
void AuthScreenState::focusFirstInvalidField() {
  if (!validateEmail(email_).isEmpty()) {
    Q_EMIT focusRequested(QStringLiteral("email"));
  } else if (mode_ != QLatin1String("login") && emailCode_.trimmed().isEmpty()) {
    Q_EMIT focusRequested(QStringLiteral("emailCode"));
  } else if (mode_ == QLatin1String("reset")) {
    if (newPassword_.trimmed().isEmpty()) Q_EMIT focusRequested(QStringLiteral("newPassword"));
  } else if (password_.trimmed().isEmpty()) {
    Q_EMIT focusRequested(QStringLiteral("password"));
  }
}

void AuthScreenState::setMessage(const QString &text, bool isError) {
  message_ = text;
  messageIsError_ = isError;
  Q_EMIT messageChanged();
}

// With the two handlers below, this forms the chain of fields: register goes from e-mail through
// invite code and verification code to password, while reset skips the invite code and ends at the
// new password.
void AuthScreenState::emailSubmitted() {
  if (mode_ == QLatin1String("login")) Q_EMIT focusRequested(QStringLiteral("password"));
  else if (mode_ == QLatin1String("register")) Q_EMIT focusRequested(QStringLiteral("inviteCode"));
  else Q_EMIT focusRequested(QStringLiteral("emailCode"));
}

void AuthScreenState::inviteCodeSubmitted() { Q_EMIT focusRequested(QStringLiteral("emailCode")); }

void AuthScreenState::emailCodeSubmitted() {
  Q_EMIT focusRequested(mode_ == QLatin1String("reset") ? QStringLiteral("newPassword") : QStringLiteral("password"));
}

void AuthScreenState::sendVerify() {
  if (!canSendCode()) return;
  emailError_ = validateEmail(email_);
  Q_EMIT errorsChanged();
  if (!emailError_.isEmpty()) {
    Q_EMIT focusRequested(QStringLiteral("email"));
    return;
  }
  // Set before the coroutine starts, because it runs immediately up to its first suspension.
  sendingCode_ = true;
  Q_EMIT busyChanged();
  Q_EMIT countdownChanged();
  setMessage({}, false);
  QCoro::connect(runSendVerify(), this, [] {});
}

QCoro::Task<void> AuthScreenState::runSendVerify() {
  QPointer<AuthScreenState> self(this);
  if (!api_) api_ = std::make_shared<PanelApi>();
  std::shared_ptr<PanelApi> api = api_;
  const QString email = email_;
  // Kept for after the try block, so that a single check of self covers both success and failure.
  std::exception_ptr failure;
  try {
    co_await api->sendEmailVerify(email);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  sendingCode_ = false;
  if (failure) {
    // The code field exists only outside the login mode.
    setMessage(webErrorText(failure, chinese_, WebErrorContext::authForm), true);
  } else {
    setMessage(label("Verification code sent", "验证码已发送"), false);
    // Only a successful send starts the wait; a failure leaves the countdown untouched.
    startCountdown();
  }
  Q_EMIT busyChanged();
  Q_EMIT countdownChanged();
}

void AuthScreenState::startCountdown() {
  // Without this, an earlier chain of ticks would run alongside the new one and count down too
  // fast.
  if (countdownTimer_) Clock::instance().cancel(countdownTimer_);
  countdown_ = kCountdownSeconds;
  countdownTimer_ = Clock::instance().schedule(1000, [this] { tick(); });
  Q_EMIT countdownChanged();
}

void AuthScreenState::tick() {
  // This timer has fired, so its id is dropped before anything could try to cancel it.
  countdownTimer_ = 0;
  // From 2, one tick gives 1 and schedules another; the next gives 0 and schedules none, which
  // ends the chain.
  if (countdown_ <= 1) {
    countdown_ = 0;
  } else {
    --countdown_;
    countdownTimer_ = Clock::instance().schedule(1000, [this] { tick(); });
  }
  Q_EMIT countdownChanged();
}

void AuthScreenState::submit() {
  if (isSubmitting_) return;
  if (!validateForm()) {
    focusFirstInvalidField();
    return;
  }
  isSubmitting_ = true;
  Q_EMIT busyChanged();
  setMessage({}, false);
  QCoro::connect(runSubmit(), this, [] {});
}

QCoro::Task<void> AuthScreenState::runSubmit() {
  QPointer<AuthScreenState> self(this);
  if (!api_) api_ = std::make_shared<PanelApi>();
  std::shared_ptr<PanelApi> api = api_;
  // Copied because the mode may change during the request, while the outcome must be reported for
  // the form that was sent.
  const QString mode = mode_;
  const bool login = mode == QLatin1String("login");
  std::exception_ptr failure;
  bool signedInNow = false;
  try {
    if (mode == QLatin1String("reset")) {
      co_await api->forgetPassword(email_, emailCode_, newPassword_);
    } else {
      Json result;
      if (login) {
        result = co_await api->login(email_, password_);
      } else {
        result = co_await api->registerAccount(email_, password_, emailCode_, inviteCode_);
      }
      // Points into result, so result must stay alive and unchanged while data is in use. A
      // missing or non-object "data", or a token that is not a string, leaves the token empty.
      const Json *data = result.is_object() && result.contains("data") ? &result["data"] : nullptr;
      QString token;
      if (data && data->is_object()) {
        const auto it = data->find("session_token");
        if (it != data->end() && it->is_string()) token = QString::fromStdString(it->get<std::string>());
      }
      // Thrown inside the try block, so an answer without a token is reported the same way as a
      // failed request.
      if (token.isEmpty()) throw MissingSessionError();
      ApiConfig config;
      // The token is stored before the legacy credentials are dropped, and the cache is refreshed
      // last. An exception in any of these steps prevents signedIn().
      co_await config.setSessionToken(token);
      co_await config.dropLegacyAuth();
      co_await config.refreshSessionCache();
      // isSubmitting_ stays set during this pause, so submit() keeps refusing further calls.
      co_await Clock::instance().sleep(kSignedInDelayMs);
      signedInNow = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  isSubmitting_ = false;
  Q_EMIT busyChanged();
  if (failure) {
    setMessage(webErrorText(failure, chinese_, login ? WebErrorContext::authLogin : WebErrorContext::authForm), true);
  } else if (signedInNow) {
    Q_EMIT signedIn();
  } else {
    // The reset issues no session: back to the login form with the e-mail kept.
    setMode(QStringLiteral("login"));
    // Must follow the mode change, because setMode() clears the status line.
    setMessage(label("Password reset. Please log in with your new password.", "密码已重置，请使用新密码登录"), false);
  }
}

}  // namespace velloran

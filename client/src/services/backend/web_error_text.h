#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace velloran {

// Where a failure happened; picks the fallback sentence and the sign-in / form rules.
enum class WebErrorContext { general, authLogin, authForm, pageLoad, quickAction };

// What the user-text rules need of an API failure: its HTTP status (0 for transport) and its
// error code. The back end's own message is deliberately not part of it.
struct ApiErrorFacts {
  int statusCode = 0;
  std::optional<QString> code;
};

// The user text for a failure. apiError is absent for anything that is not an API failure.
QString webErrorText(const std::optional<ApiErrorFacts> &apiError, bool isChinese,
                     WebErrorContext context = WebErrorContext::general);
// The user text for any failure: an AppApiException by its code and status, anything else by
// the context alone.
QString webErrorText(const std::exception &error, bool isChinese, WebErrorContext context = WebErrorContext::general);
QString webErrorText(const std::exception_ptr &error, bool isChinese,
                     WebErrorContext context = WebErrorContext::general);

namespace error_text_detail {
// Decision order over a code, a context and a status; never absent.
QString fromError(const std::optional<QString> &code, WebErrorContext context, bool isChinese, int status);
// The sentence a context falls back to.
QString contextText(WebErrorContext context, bool isChinese);

// One lookup per code family; absent when the family does not know the code.
std::optional<QString> authErrorText(const QString &code, bool isChinese);
std::optional<QString> subscriptionErrorText(const QString &code, bool isChinese);
std::optional<QString> commerceErrorText(const QString &code, bool isChinese);
std::optional<QString> accountErrorText(const QString &code, bool isChinese);
std::optional<QString> referralErrorText(const QString &code, bool isChinese);
std::optional<QString> supportErrorText(const QString &code, bool isChinese);
std::optional<QString> rewardErrorText(const QString &code, bool isChinese);
}  // namespace error_text_detail

}  // namespace velloran

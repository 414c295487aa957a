#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "services/backend/api_config.h"
#include "services/backend/app_api_exception.h"
#include "utils/http_transport.h"
#include "utils/json.h"

namespace velloran {

using QueryItems = QList<QPair<QString, QString>>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The one client of the back-end REST API. Every call resolves the base URL from the active
// origin, builds the headers, runs the exchange under one time limit (origin lookup and
// header building included), retries a GET or a sign-in POST once after a forced origin
// re-race when it failed in transport, decodes the JSON answer and turns failures into
// AppApiException.
//
// Callers create their own instance. A call may outlive its instance: the work behind each
// call holds its own reference to what it needs.
class AppApi {
 public:
  static constexpr qint64 kRequestTimeoutMs = 12'000;
  // API answers are small JSON documents or one subscription text; anything larger fails
  // as a transport error instead of being held in memory.
  static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

  explicit AppApi(ApiConfig config = {}, HttpTransport *transport = nullptr);

  ApiConfig &config();
  // The per-attempt limit (also for the forced re-race and the client-error upload).
  void setRequestTimeoutMs(qint64 ms);
  qint64 requestTimeoutMs() const;

  // --- Reading calls (GET, with session, retried once on a transport failure)
  QCoro::Task<Json> getSubscriptionSummary();
  QCoro::Task<QString> getSubscriptionContent();  // the raw body text
  QCoro::Task<Json> getProfile();
  QCoro::Task<Json> getUserConfig();
  QCoro::Task<Json> getWebBootstrap();
  QCoro::Task<Json> getPlans();
  QCoro::Task<Json> getPaymentMethods();
  QCoro::Task<Json> getOrders();
  QCoro::Task<Json> getOrderDetail(QString orderRef);
  QCoro::Task<Json> getOrderStatus(QString orderRef);
  QCoro::Task<Json> getPlanChangePreview(qint64 planId, QString period);
  QCoro::Task<Json> getNotices();
  QCoro::Task<qint64> getNoticeReadWatermark();
  QCoro::Task<Json> getHelpArticles(QString language);
  QCoro::Task<Json> getHelpArticle(qint64 articleId, QString language);
  QCoro::Task<Json> getInviteOverview();
  QCoro::Task<Json> getInviteRecords();
  // The answer's `data` object, from which the wallet record is built; ApiTypeError when
  // `data` is missing or not an object.
  QCoro::Task<Json> getWallet();
  QCoro::Task<Json> getChatwootIdentity();

  // --- Writing calls
  QCoro::Task<Json> login(QString email, QString password);
  QCoro::Task<Json> registerAccount(QString email, QString password, std::optional<QString> emailCode,
                                    std::optional<QString> inviteCode);
  QCoro::Task<Json> sendEmailCode(QString email);
  QCoro::Task<void> resetPassword(QString email, QString emailCode, QString password);
  QCoro::Task<Json> ticketLogin(QString ticket);
  QCoro::Task<Json> createOrder(qint64 planId, QString periodKey, std::optional<QString> couponCode);
  QCoro::Task<QString> createDeposit(qint64 amount);  // data.order_ref; ApiTypeError unless text
  QCoro::Task<Json> checkoutOrder(QString orderRef, qint64 paymentMethodId);
  QCoro::Task<Json> cancelOrder(QString orderRef);
  QCoro::Task<Json> validateCoupon(qint64 planId, QString periodKey, QString couponCode);
  QCoro::Task<void> createInviteCode();
  QCoro::Task<Json> transferReferralBalance(qint64 amountCents);
  QCoro::Task<Json> requestReferralWithdrawal(QString account, QString method);
  QCoro::Task<Json> redeemGiftCode(QString code);
  QCoro::Task<qint64> updateNoticeReadWatermark(qint64 watermark);
  QCoro::Task<bool> setWalletAutoRenew(bool enabled);  // data.enabled; ApiTypeError unless bool
  // Ends a session given by token (not the stored one). Failures reach the caller as they
  // are (not mapped, not reported); the answer is not examined.
  QCoro::Task<void> discardLoginSession(QString token);
  // Uploads one error report; true exactly on a 2xx answer. Never throws.
  QCoro::Task<bool> postClientError(Json report);

  // --- The pipeline
  QCoro::Task<Json> _get(QString path, std::optional<QueryItems> query = std::nullopt);
  QCoro::Task<HttpResponse> _getRaw(QString path, std::optional<QueryItems> query = std::nullopt);
  QCoro::Task<Json> _post(QString path, Json body, bool withSession = true);
  QCoro::Task<Json> _put(Json body);
  QCoro::Task<Json> _patch(Json body);
  QCoro::Task<HeaderList> _headers(bool withSession, bool isJson = false);
  QCoro::Task<QUrl> _buildUri(QString path, std::optional<QueryItems> query = std::nullopt);
  static QUrl composeUri(const QString &baseUrl, const QString &path, const std::optional<QueryItems> &query);
  QCoro::Task<HttpResponse> _withTimeout(std::function<QCoro::Task<HttpResponse>()> step);
  QCoro::Task<void> _refreshActiveDomainForRetry();
  static Json _decode(const QByteArray &text);  // throws ApiFormatError
  static AppApiException _errorFromResponse(const HttpResponse &response);
  // Reports the failure (not awaited) and returns the network-unavailable exception,
  // marked as reported.
  static AppApiException _networkError(std::exception_ptr error, const QString &path,
                                       const std::optional<QString> &host);
  static bool _canRetryPost(const QString &path);

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};

}  // namespace velloran

#pragma once

#include <QString>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/invite.h"
#include "services/backend/app_api.h"
#include "utils/json.h"

namespace velloran {

// {"data": <mapped value>}: a legacy map, a list of them, true, an order reference or a
// state code.
using PanelResponse = Json;
// A PanelResponse whose value holds session_token, expires_at and account (as received).
using LoginResult = Json;
// {"type": data.action.code, "data": data.action.payload}, both as received.
using CheckoutAction = Json;

// A thin adapter over AppApi: one call per method, the answer's data renamed into the
// legacy key maps (services/panel_maps.h). Holds nothing but the client and caches nothing.
// AppApiException passes through unchanged; a member of the wrong kind throws
// RecordTypeError. Methods are virtual so tests can stand in for the back end.
class PanelApi {
 public:
  explicit PanelApi(std::optional<AppApi> appApi = std::nullopt);
  virtual ~PanelApi() = default;

  virtual QCoro::Task<PanelResponse> getUserSubscribe();
  virtual QCoro::Task<PanelResponse> getUserInfo();
  virtual QCoro::Task<PanelResponse> getWebBootstrap();
  virtual QCoro::Task<PanelResponse> getPlans();
  virtual QCoro::Task<PanelResponse> fetchNotice();
  virtual QCoro::Task<PanelResponse> getPaymentMethods();
  virtual QCoro::Task<PanelResponse> fetchOrders();
  virtual QCoro::Task<PanelResponse> getOrderDetail(QString orderRef);
  virtual QCoro::Task<PanelResponse> saveOrder(qint64 planId, QString periodKey, std::optional<QString> couponCode);
  virtual QCoro::Task<PanelResponse> validateCoupon(qint64 planId, QString periodKey, QString couponCode);
  virtual QCoro::Task<CheckoutAction> checkoutOrder(QString orderRef, qint64 paymentMethodId);
  virtual QCoro::Task<PanelResponse> checkOrder(QString orderRef);
  virtual QCoro::Task<PanelResponse> cancelOrder(QString orderRef);
  virtual QCoro::Task<Json> getPlanChangePreview(qint64 planId, QString periodKey);
  virtual QCoro::Task<InviteFetchData> fetchInviteData();
  virtual QCoro::Task<std::vector<InviteDetail>> fetchInviteDetails();
  virtual QCoro::Task<void> generateInviteCode();
  virtual QCoro::Task<bool> redeemGiftCard(QString code);
  virtual QCoro::Task<LoginResult> login(QString email, QString password);
  virtual QCoro::Task<LoginResult> registerAccount(QString email, QString password, std::optional<QString> emailCode,
                                                   std::optional<QString> inviteCode);
  virtual QCoro::Task<PanelResponse> sendEmailVerify(QString email);
  virtual QCoro::Task<PanelResponse> forgetPassword(QString email, QString emailCode, QString password);

  AppApi &appApi() { return api_; }

 private:
  AppApi api_;  // copies share one client, so a call may outlive this adapter
};

}  // namespace velloran

#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/payment_method.h"
#include "models/wallet.h"
#include "services/backend/app_api.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

class CheckoutContext;
class OrderCheckoutController;
class PanelApi;
class PreferenceStore;

// Whole yuan typed into the custom field as cents: one to six ASCII digits after trimming
// (leading zeros allowed), else 0.
std::int64_t walletCustomCents(const QString &text);

// The sheet's layout rules against the width they get.
namespace wallet_sheet_layout {
inline constexpr double kTileGap = 8;
inline constexpr double kCompactBelow = 136;
int methodColumns(int methodCount);  // up to three in one row, else two
double methodTileWidth(double available, int columns);
bool compactTile(double tileWidth);
// The custom card is as tall as a tier cell (two columns 10 apart, 2.1 : 1), within 64 … 96.
double customCardMinHeight(double available);
}  // namespace wallet_sheet_layout

// The layout rules for the view (QML name `WalletSheetLayout`).
class WalletSheetLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  static WalletSheetLayout *create(QQmlEngine *, QJSEngine *) { return new WalletSheetLayout; }
  Q_INVOKABLE int methodColumns(int methodCount) const { return wallet_sheet_layout::methodColumns(methodCount); }
  Q_INVOKABLE double methodTileWidth(double available, int columns) const {
    return wallet_sheet_layout::methodTileWidth(available, columns);
  }
  Q_INVOKABLE bool compactTile(double tileWidth) const { return wallet_sheet_layout::compactTile(tileWidth); }
  Q_INVOKABLE double customCardMinHeight(double available) const {
    return wallet_sheet_layout::customCardMinHeight(available);
  }

 private:
  explicit WalletSheetLayout(QObject *parent = nullptr) : QObject(parent) {}
};

// The wallet top-up sheet (WalletDepositSheet.qml) as its state: the wallet and the payment
// methods, the amount (a tier or whole yuan typed in) and the method, one deposit order per
// opening, and its payment through the checkout controller (a QR code shown here, or a page
// opened outside).
//
// The sheet is present from construction until close(); every step after a wait stops once it
// is not. Locked (paying, or once the deposit exists) nothing can be chosen any more; Pay then
// repeats the payment of the same order.
class WalletDepositSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showWalletDepositSheet")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool paying READ paying NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool hasWallet READ hasWallet NOTIFY changed)
  Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
  Q_PROPERTY(QVariantList tiers READ tierList NOTIFY changed)
  Q_PROPERTY(int selectedTier READ selectedTier NOTIFY changed)
  Q_PROPERTY(bool customSelected READ customSelected NOTIFY changed)
  Q_PROPERTY(QString customText READ customText WRITE setCustomText NOTIFY changed)
  Q_PROPERTY(bool customAvailable READ customAvailable NOTIFY changed)
  Q_PROPERTY(QString customMinText READ customMinText NOTIFY changed)
  Q_PROPERTY(QString customMaxText READ customMaxText NOTIFY changed)
  Q_PROPERTY(bool customInvalid READ customInvalid NOTIFY changed)
  Q_PROPERTY(QString customBonusText READ customBonusText NOTIFY changed)
  Q_PROPERTY(QVariantList methods READ methodList NOTIFY changed)
  Q_PROPERTY(bool showMethods READ showMethods NOTIFY changed)
  Q_PROPERTY(QVariant selectedMethodId READ selectedMethodValue NOTIFY changed)
  Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
  Q_PROPERTY(QString payAmountText READ payAmountText NOTIFY changed)
  Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY changed)
  Q_PROPERTY(QString qrData READ qrData NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(qint64 creditedCents READ creditedValue NOTIFY changed)

 public:
  static constexpr const char *kMethodPreference = "wallet.paymentMethod";
  static constexpr const char *kViewSource = "qrc:/Velloran/widgets/WalletDepositSheet.qml";

  // preferences: null uses PreferenceStore::instance() at each use.
  WalletDepositSheetState(std::int64_t shortfall, AppApi api, PreferenceStore *preferences = nullptr,
                          QObject *parent = nullptr);
  ~WalletDepositSheetState() override;

  QCoro::Task<> load();
  QCoro::Task<> pay();
  // The sheet went away: the controller drops any pending re-check; running steps stop.
  void close();

  Q_INVOKABLE void requestLoad() { load(); }
  Q_INVOKABLE void requestPay() { pay(); }
  Q_INVOKABLE void selectTier(int index);
  Q_INVOKABLE void selectCustom();
  Q_INVOKABLE void selectMethod(qint64 id);
  void setCustomText(const QString &text);

  bool present() const { return !closed_; }
  bool loading() const { return loading_; }
  bool paying() const { return paying_; }
  bool locked() const { return paying_ || orderRef_.has_value(); }
  bool hasWallet() const { return wallet_.has_value(); }
  QString balanceText() const;
  QVariantList tierList() const;
  int selectedTier() const { return selectedTier_; }
  bool customSelected() const { return customSelected_; }
  QString customText() const { return customText_; }
  bool customAvailable() const;
  QString customMinText() const;
  QString customMaxText() const;
  bool customInvalid() const;
  QString customBonusText() const;  // empty when the typed amount earns no bonus
  QVariantList methodList() const;
  bool showMethods() const { return methods_.size() >= 2; }
  std::optional<qint64> selectedMethodId() const { return selectedMethodId_; }
  QVariant selectedMethodValue() const;
  bool unavailable() const;
  std::optional<std::int64_t> payAmount() const;
  QString payAmountText() const { return walletAmount(payAmount().value_or(0)); }
  bool payEnabled() const { return !paying_ && payAmount().has_value() && selectedMethodId_.has_value(); }
  QString qrData() const { return qrData_.value_or(QString()); }
  QString message() const { return message_.value_or(QString()); }
  bool showRetry() const { return !loading_ && !wallet_; }
  // A confirmed payment closes the sheet with what it credited.
  bool hasResult() const { return result_.has_value(); }
  qint64 creditedValue() const { return result_.value_or(0); }
  std::optional<std::int64_t> result() const { return result_; }
  std::optional<QString> orderRef() const { return orderRef_; }
  std::optional<std::int64_t> creditedCents() const { return creditedCents_; }
  const std::optional<WalletOverview> &wallet() const { return wallet_; }
  OrderCheckoutController *checkoutController() const { return checkout_.get(); }

 Q_SIGNALS:
  void changed();
  // A payment was confirmed: the view closes the sheet with the result.
  void closeRequested();

 private:
  PreferenceStore &preferences() const;
  QString errorText(const std::exception_ptr &error) const;
  void update() { Q_EMIT changed(); }

  std::int64_t shortfall_;
  AppApi api_;
  std::shared_ptr<PanelApi> panel_;
  std::unique_ptr<OrderCheckoutController> checkout_;
  std::shared_ptr<CheckoutContext> context_;
  PreferenceStore *preferences_;
  bool closed_ = false;

  std::optional<WalletOverview> wallet_;
  std::vector<PaymentMethod> methods_;
  int selectedTier_ = -1;
  bool customSelected_ = false;
  QString customText_;
  std::optional<qint64> selectedMethodId_;
  std::optional<QString> orderRef_;
  std::optional<std::int64_t> creditedCents_;
  std::optional<QString> message_;
  std::optional<QString> qrData_;
  bool loading_ = true;
  bool paying_ = false;
  std::optional<std::int64_t> result_;
};

// Opens the sheet over the window and waits until it has closed: the credited cents after a
// confirmed payment, none when the user closed it (the barrier, Escape).
QCoro::Task<std::optional<std::int64_t>> showWalletDepositSheet(std::int64_t shortfall, AppApi api);

}  // namespace velloran

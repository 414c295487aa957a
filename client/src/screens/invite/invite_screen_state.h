#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/invite.h"
#include "models/withdraw_config.h"
#include "utils/async.h"
#include "utils/json.h"

namespace velloran {

class DialogPresenter;
class ErrorReporter;

// Where the referral page reads and writes: by default the page's own PanelApi and AppApi,
// made when the page starts; fakes in tests and the gallery.
struct InviteSources {
  std::function<QCoro::Task<InviteFetchData>()> fetchInviteData;
  std::function<QCoro::Task<std::vector<InviteDetail>>()> fetchInviteDetails;
  std::function<QCoro::Task<void>()> generateInviteCode;
  std::function<QCoro::Task<Json>()> getUserConfig;
  std::function<QCoro::Task<Json>(qint64 amountCents)> transferReferralBalance;
  std::function<QCoro::Task<Json>(QString account, QString method)> requestReferralWithdrawal;

  // Over a new PanelApi and a new AppApi of the caller's own.
  static InviteSources ownClients();
  // ownClients(), unless a test set others for every page made from now on.
  static InviteSources defaults();
  static void setDefaults(std::optional<InviteSources> sources);
};

// What one load of the page yields.
struct InvitePageData {
  InviteFetchData data;
  std::vector<InviteDetail> details;  // the first page of the history, as received
};

// Which body the page shows.
namespace InviteView {
Q_NAMESPACE
QML_ELEMENT
enum Value { Loading, Error, Content };
Q_ENUM_NS(Value)
}  // namespace InviteView

// The referral page: its data (every reload replaces it; the view follows the newest load,
// keeping what it showed until that load ends), the once-per-page payout settings, the fund
// dialogs and the invite-code generation. The view's QML item owns it; once it is gone, no
// step that resumes touches anything.
class InviteScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool dialogMode MEMBER dialogMode_ NOTIFY changed)
  Q_PROPERTY(bool embedded MEMBER embedded_ NOTIFY changed)
  Q_PROPERTY(int view READ view NOTIFY changed)
  Q_PROPERTY(bool generating READ generating NOTIFY changed)
  // A reload of Retry or the pull gesture runs (the pull's spinner stays meanwhile).
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool withdrawShown READ withdrawShown NOTIFY changed)
  // Overview.
  Q_PROPERTY(QString cardAmountText READ cardAmountText NOTIFY contentChanged)
  Q_PROPERTY(QString pendingText READ pendingText NOTIFY contentChanged)
  Q_PROPERTY(QString totalText READ totalText NOTIFY contentChanged)
  Q_PROPERTY(QString registeredUsersText READ registeredUsersText NOTIFY contentChanged)
  Q_PROPERTY(QString rateText READ rateText NOTIFY contentChanged)
  Q_PROPERTY(QString cardLabel READ cardLabel NOTIFY contentChanged)
  // {codeId, code, active, link, statusText, dateText}, blank codes left out. Lists change only
  // with the shown data (or the language), so their rows are not made again for a flag.
  Q_PROPERTY(QVariantList codes READ codes NOTIFY contentChanged)
  // {statusText, tone, metaText, amountText, orderText, hasOrder}.
  Q_PROPERTY(QVariantList details READ details NOTIFY contentChanged)

 public:
  explicit InviteScreenState(QObject *parent = nullptr);
  ~InviteScreenState() override;

  // Tests: other sources, presenter or reporter. Call before start().
  void setSources(InviteSources sources) { sources_ = std::move(sources); }
  void setDialogPresenter(DialogPresenter *presenter) { presenter_ = presenter; }
  void setErrorReporter(ErrorReporter *reporter) { reporter_ = reporter; }

  // The page starts: the first load and the payout settings (once).
  Q_INVOKABLE void start();
  // Retry and the pull gesture: a reload whose failure also goes to the error reporter.
  Q_INVOKABLE void retry();
  Q_INVOKABLE void openTransferDialog();
  Q_INVOKABLE void openWithdrawDialog();
  Q_INVOKABLE void confirmGenerateCode();
  // Puts the text on the clipboard and says so.
  Q_INVOKABLE void copyText(const QString &text);
  Q_INVOKABLE void shareLink(const QString &link);

  // The running operations, for tests to await.
  QCoro::Task<> reload();  // rethrows the load's failure
  QCoro::Task<> reloadReporting();
  QCoro::Task<> reloadQuietly();
  QCoro::Task<std::optional<InviteStat>> currentStat();
  QCoro::Task<> transferFlow();
  QCoro::Task<> withdrawFlow();
  QCoro::Task<> confirmGenerateFlow();
  QCoro::Task<> generateCode();
  // The load the view follows (null before start()).
  std::shared_ptr<Completion<InvitePageData>> pageData() const { return data_; }
  const std::optional<WebWithdrawConfig> &payoutConfig() const { return payout_; }
  const std::optional<InvitePageData> &shownData() const { return shown_; }

  int view() const { return view_; }
  bool generating() const { return generating_; }
  bool refreshing() const { return refreshing_ > 0; }
  bool withdrawShown() const { return payout_ && !payout_->payoutClosed; }
  QString cardAmountText() const;
  QString pendingText() const;
  QString totalText() const;
  QString registeredUsersText() const;
  QString rateText() const;
  QString cardLabel() const;
  QVariantList codes() const;
  QVariantList details() const;

 Q_SIGNALS:
  void changed();
  // The shown data's texts and lists.
  void contentChanged();

 private:
  std::shared_ptr<Completion<InvitePageData>> beginLoad();
  QCoro::Task<> follow(std::shared_ptr<Completion<InvitePageData>> load, quint64 ticket);
  QCoro::Task<> loadPayoutConfig();
  // One fund action: the current stat, its dialog, and after a success the message and a
  // quiet reload.
  QCoro::Task<> fundFlow(bool withdrawal);
  void showMessage(const QString &text, int tone);
  bool chinese() const;
  DialogPresenter &presenter() const;
  ErrorReporter &reporter() const;
  InviteStat stat() const { return shown_ ? shown_->data.stat : InviteStat{}; }

  bool dialogMode_ = false;
  bool embedded_ = false;
  bool started_ = false;
  InviteSources sources_;
  std::shared_ptr<Completion<InvitePageData>> data_;
  OperationCounter loads_;
  std::optional<InvitePageData> shown_;
  int view_ = 0;
  std::optional<WebWithdrawConfig> payout_;
  bool generating_ = false;
  int refreshing_ = 0;  // reloads of Retry and the pull gesture running
  // A confirmation is being prepared or shown; a fund action waits for its stat.
  bool confirming_ = false;
  bool fundActionPending_ = false;
  DialogPresenter *presenter_ = nullptr;
  ErrorReporter *reporter_ = nullptr;
};

}  // namespace velloran

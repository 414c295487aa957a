#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace velloran {

class PanelApi;

// The gift-card dialog: one code field, redeemed with the back end. While a redemption runs
// nothing closes the dialog (close button, Cancel, Escape and the barrier all refuse). A
// redemption the back end accepted counts even when the profile read after it fails: the
// caller's onRedeemed runs, the dialog closes and the success bar shows; the failure is logged.
class RedeemGiftDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showRedeemGiftDialog")
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  // A fresh back-end client per submission (tests hand in their own).
  using ApiFactory = std::function<std::shared_ptr<PanelApi>()>;

  explicit RedeemGiftDialogState(std::function<void()> onRedeemed, ApiFactory makeApi = {}, QObject *parent = nullptr);

  QString code() const { return code_; }
  // Each edit clears a shown error.
  void setCode(const QString &code);
  bool submitting() const { return submitting_; }
  QString errorText() const { return errorText_; }
  int dialogId() const { return dialogId_; }
  void setDialogId(int id) { dialogId_ = id; }

  // The redeem button and Enter in the field (a second call while one runs does nothing).
  Q_INVOKABLE void submit();
  // The close button, Cancel and Escape: closes unless a redemption runs.
  Q_INVOKABLE void dismiss();

  QCoro::Task<> redeem();

 Q_SIGNALS:
  void changed();
  // The field takes the keyboard focus (after an error).
  void focusRequested();

 private:
  void setSubmitting(bool value);
  void fail(const QString &text);

  std::function<void()> onRedeemed_;
  ApiFactory makeApi_;
  QString code_;
  bool submitting_ = false;
  QString errorText_;
  int dialogId_ = -1;
};

// Opens the dialog over the window; finishes when it has closed.
QCoro::Task<> showRedeemGiftDialog(std::function<void()> onRedeemed, RedeemGiftDialogState::ApiFactory makeApi = {});

}  // namespace velloran

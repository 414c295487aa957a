#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include <qcoro/qcorotask.h>

namespace velloran {

class DialogPresenter;

// Which banner the withdrawal dialog shows instead of its form.
namespace InviteWithdrawBanner {
Q_NAMESPACE
QML_ELEMENT
enum Value { None, NoPlatforms, Insufficient };
Q_ENUM_NS(Value)
}  // namespace InviteWithdrawBanner

// What both fund dialogs share: the dialog they are shown in, the submitting flag that keeps
// the route from closing, and the error line.
class InviteFundDialogState : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(qint64 availableCents READ availableCents CONSTANT)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)

 public:
  InviteFundDialogState(qint64 availableCents, DialogPresenter &presenter);

  // Opens the dialog view over this state and completes with whether it closed with true
  // (after a successful request). The state deletes itself once the view has let it go.
  QCoro::Task<bool> show(QUrl view);
  int dialogId() const { return dialogId_; }

  qint64 availableCents() const { return availableCents_; }
  bool submitting() const { return submitting_; }
  QString error() const { return error_.value_or(QString()); }
  bool hasError() const { return error_.has_value(); }

 Q_SIGNALS:
  void changed();

 protected:
  // Runs one request: submitting (the route cannot close), then closed with true on success,
  // or the error's text under the form. Nothing changes once the dialog has gone.
  QCoro::Task<> submit(std::function<QCoro::Task<>()> request);
  void setError(std::optional<QString> error);
  bool chinese() const;

 private:
  bool shown() const;
  void setSubmitting(bool on);

  qint64 availableCents_;
  DialogPresenter &presenter_;
  int dialogId_ = -1;
  bool submitting_ = false;
  std::optional<QString> error_;
};

// Moves a typed amount of the available commission into the wallet balance.
class InviteTransferDialogState : public InviteFundDialogState {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the referral page")
  Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
  Q_PROPERTY(QString availableLine READ availableLine CONSTANT)

 public:
  using Transfer = std::function<QCoro::Task<>(qint64 cents)>;
  static constexpr const char kViewSource[] = "qrc:/Velloran/screens/invite/InviteTransferDialog.qml";

  InviteTransferDialogState(qint64 availableCents, Transfer transfer, DialogPresenter &presenter);

  // The field's filter: takes the edit (and clears a shown error) when the whole new text is
  // an amount the field may hold; false asks the field to put back what it had.
  Q_INVOKABLE bool editAmount(const QString &newText);
  Q_INVOKABLE void confirm();
  QCoro::Task<> confirmFlow();

  QString amountText() const { return amount_; }
  QString availableLine() const;

 private:
  Transfer transfer_;
  QString amount_;
};

// Asks the back end to pay the whole available commission out to an account.
class InviteWithdrawDialogState : public InviteFundDialogState {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the referral page")
  Q_PROPERTY(QStringList payoutMethods READ payoutMethods CONSTANT)
  Q_PROPERTY(QString method READ method NOTIFY changed)
  Q_PROPERTY(QString accountText READ accountText NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  Q_PROPERTY(int banner READ banner CONSTANT)
  Q_PROPERTY(QString availableLine READ availableLine CONSTANT)

 public:
  using Submit = std::function<QCoro::Task<>(QString method, QString account)>;
  static constexpr const char kViewSource[] = "qrc:/Velloran/screens/invite/InviteWithdrawDialog.qml";

  InviteWithdrawDialogState(qint64 availableCents, QStringList payoutMethods, Submit submit,
                            DialogPresenter &presenter);

  // A chosen platform stays chosen; nothing changes while submitting.
  Q_INVOKABLE void chooseMethod(const QString &method);
  Q_INVOKABLE void editAccount(const QString &text);
  Q_INVOKABLE void confirm();
  QCoro::Task<> confirmFlow();

  QStringList payoutMethods() const { return methods_; }
  QString method() const { return method_; }
  QString accountText() const { return account_; }
  bool canSubmit() const;
  int banner() const;
  QString availableLine() const;

 private:
  QStringList methods_;
  Submit submit_;
  QString method_;  // empty: none (no platforms)
  QString account_;
};

}  // namespace velloran

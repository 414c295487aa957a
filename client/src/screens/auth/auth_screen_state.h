#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "utils/clock.h"

namespace velloran {

class PanelApi;

// The sign-in page's state: three modes sharing one form, validation of the trimmed text while
// the typed text is sent, the e-mail code with its 60 s countdown, and the submit. The view
// binds the five field texts both ways and moves the focus on focusRequested.
class AuthScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(bool chinese READ chinese WRITE setChinese NOTIFY chineseChanged)
  Q_PROPERTY(QString email MEMBER email_ NOTIFY fieldsChanged)
  Q_PROPERTY(QString password MEMBER password_ NOTIFY fieldsChanged)
  Q_PROPERTY(QString inviteCode MEMBER inviteCode_ NOTIFY fieldsChanged)
  Q_PROPERTY(QString emailCode MEMBER emailCode_ NOTIFY fieldsChanged)
  Q_PROPERTY(QString newPassword MEMBER newPassword_ NOTIFY fieldsChanged)
  Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
  Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY busyChanged)
  Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY busyChanged)
  Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY countdownChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY messageChanged)
  Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
  Q_PROPERTY(QString emailCodeError READ emailCodeError NOTIFY errorsChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
  Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY errorsChanged)

 public:
  static constexpr int kCountdownSeconds = 60;
  static constexpr qint64 kSignedInDelayMs = 100;

  explicit AuthScreenState(QObject *parent = nullptr);
  ~AuthScreenState() override;

  // Tests stand in for the back end; the default is the adapter on the default API client.
  void setPanelApi(std::shared_ptr<PanelApi> api);

  QString mode() const { return mode_; }
  void setMode(const QString &mode);
  bool chinese() const { return chinese_; }
  void setChinese(bool chinese);
  bool passwordVisible() const { return passwordVisible_; }
  void setPasswordVisible(bool visible);
  bool isSubmitting() const { return isSubmitting_; }
  bool sendingCode() const { return sendingCode_; }
  int countdown() const { return countdown_; }
  bool canSendCode() const { return countdown_ < 1 && !sendingCode_; }
  QString message() const { return message_; }
  bool messageIsError() const { return messageIsError_; }
  QString emailError() const { return emailError_; }
  QString emailCodeError() const { return emailCodeError_; }
  QString passwordError() const { return passwordError_; }
  QString newPasswordError() const { return newPasswordError_; }

  // Empty when valid, else the error text.
  QString validateEmail(const QString &value) const;
  QString validateRequired(const QString &value, const QString &label) const;

  Q_INVOKABLE void sendVerify();
  Q_INVOKABLE void submit();
  // The Enter-key chain.
  Q_INVOKABLE void emailSubmitted();
  Q_INVOKABLE void inviteCodeSubmitted();
  Q_INVOKABLE void emailCodeSubmitted();

 Q_SIGNALS:
  void modeChanged();
  void chineseChanged();
  void fieldsChanged();
  void passwordVisibleChanged();
  void busyChanged();
  void countdownChanged();
  void messageChanged();
  void errorsChanged();
  // One of "email", "inviteCode", "emailCode", "password", "newPassword".
  void focusRequested(const QString &field);
  void signedIn();

 private:
  QString label(const char *english, const char *chinese) const;
  bool validateForm();
  void focusFirstInvalidField();
  void setMessage(const QString &text, bool isError);
  void startCountdown();
  void tick();
  QCoro::Task<void> runSendVerify();
  QCoro::Task<void> runSubmit();

  std::shared_ptr<PanelApi> api_;
  QString mode_ = QStringLiteral("login");
  bool chinese_ = false;
  QString email_, password_, inviteCode_, emailCode_, newPassword_;
  bool passwordVisible_ = false;
  bool isSubmitting_ = false;
  bool sendingCode_ = false;
  int countdown_ = 0;
  Clock::TimerId countdownTimer_ = 0;
  QString message_;
  bool messageIsError_ = false;
  QString emailError_, emailCodeError_, passwordError_, newPasswordError_;
};

}  // namespace velloran

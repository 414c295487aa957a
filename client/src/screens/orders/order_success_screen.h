#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velloran {

class AppLocalizations;

// The success page's period words: the shared tables' word, "Subscription" for any other key;
// without a table the page's own English fallbacks ("Reset Data" for a traffic reset).
QString orderSuccessPeriodLabel(const QString &periodKey, const AppLocalizations *table);

// The state of the payment success page. The page runs its entrance once and ends in one way
// only: finish() marks it closing and asks for the pop with true, once, however often it is
// called; a refused pop (Escape, the mouse's back button) finishes it the same way.
class OrderSuccessScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString periodKey READ periodKey WRITE setPeriodKey NOTIFY changed)
  Q_PROPERTY(QString periodLabel READ periodLabel NOTIFY changed)
  Q_PROPERTY(qint64 transferEnable READ transferEnable WRITE setTransferEnable NOTIFY changed)
  Q_PROPERTY(QString trafficText READ trafficText NOTIFY changed)
  Q_PROPERTY(bool started READ started NOTIFY changed)
  Q_PROPERTY(bool allowPop READ allowPop NOTIFY changed)
  Q_PROPERTY(bool finishing READ finishing NOTIFY changed)

 public:
  explicit OrderSuccessScreenState(QObject *parent = nullptr);

  QString periodKey() const { return periodKey_; }
  void setPeriodKey(const QString &key);
  QString periodLabel() const;
  qint64 transferEnable() const { return transferEnable_; }
  void setTransferEnable(qint64 bytes);
  QString trafficText() const;
  bool started() const { return started_; }
  bool allowPop() const { return allowPop_; }
  bool finishing() const { return finishing_; }

  // True only the first time: the view then starts its entrance.
  Q_INVOKABLE bool startEntrance();
  Q_INVOKABLE void finish();
  Q_INVOKABLE void refusedPop() { finish(); }
  // The view calls this after the frame that followed finish(); asks for the pop once.
  Q_INVOKABLE void frameAfterFinish();

 Q_SIGNALS:
  void changed();
  void popRequested(bool result);

 private:
  QString periodKey_;
  qint64 transferEnable_ = 0;
  bool started_ = false;
  bool allowPop_ = false;
  bool finishing_ = false;
  bool popRequested_ = false;
};

}  // namespace velloran

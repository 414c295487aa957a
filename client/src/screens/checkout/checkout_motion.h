#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

namespace velloran {

// The period card's price animation over t in 0..1 (4200 ms): the strike line grows (s1), the
// crossed-out price falls away (s2), the real price drops into place (s3). Each is 0 before its
// interval and 1 after it.
inline constexpr int kPeriodPriceAnimationMs = 4200;
double periodStrikeProgress(double t);  // ease-in-out over [0.024, 0.452]
double periodOriginalFall(double t);    // ease-in-out over [0.429, 0.714]
double periodFinalDrop(double t);       // (0.16, 1, 0.3, 1) over [0.643, 1]

// The savings of a period against paying monthly: the crossed-out price minus the price,
// within [0, crossed-out], when both exist and the price is at least a cent; else 0.
std::int64_t periodSavings(std::optional<std::int64_t> originalPrice, std::optional<std::int64_t> price);

// One period card's animation. It restarts only on the first show, a change of reduced
// motion, or a new key, price, crossed-out price or savings; without savings or under reduced
// motion it stands at its end.
class PeriodPriceMotion : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString periodKey READ periodKey WRITE setPeriodKey NOTIFY inputsChanged)
  Q_PROPERTY(QVariant price READ price WRITE setPrice NOTIFY inputsChanged)
  Q_PROPERTY(QVariant originalPrice READ originalPrice WRITE setOriginalPrice NOTIFY inputsChanged)
  Q_PROPERTY(qint64 savings READ savings WRITE setSavings NOTIFY inputsChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
  Q_PROPERTY(bool hasSavings READ hasSavings NOTIFY inputsChanged)
  Q_PROPERTY(double t READ t NOTIFY tick)
  Q_PROPERTY(double strike READ strike NOTIFY tick)
  Q_PROPERTY(double fall READ fall NOTIFY tick)
  Q_PROPERTY(double drop READ drop NOTIFY tick)
  Q_PROPERTY(int restarts READ restarts NOTIFY tick)

 public:
  explicit PeriodPriceMotion(QObject *parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;
  // Without QML: the first show.
  void show() { componentComplete(); }

  QString periodKey() const { return key_; }
  void setPeriodKey(const QString &key);
  QVariant price() const;
  void setPrice(const QVariant &price);
  QVariant originalPrice() const;
  void setOriginalPrice(const QVariant &price);
  qint64 savings() const { return savings_; }
  void setSavings(qint64 savings);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool reduce);
  bool hasSavings() const { return savings_ >= 1 && original_ && price_; }

  double t() const { return t_; }
  double strike() const { return periodStrikeProgress(t_); }
  double fall() const { return periodOriginalFall(t_); }
  double drop() const { return periodFinalDrop(t_); }
  int restarts() const { return restarts_; }
  bool running() const { return animation_.state() == QAbstractAnimation::Running; }

 Q_SIGNALS:
  void inputsChanged();
  void tick();

 private:
  void inputChanged();
  void sync();
  void setT(double t);

  QVariantAnimation animation_;
  bool shown_ = false;
  QString key_;
  std::optional<std::int64_t> price_;
  std::optional<std::int64_t> original_;
  qint64 savings_ = 0;
  bool reduceMotion_ = false;
  double t_ = 1;
  int restarts_ = 0;
};

}  // namespace velloran

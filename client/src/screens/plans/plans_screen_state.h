#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/plan.h"
#include "utils/json.h"

namespace velloran {

class AppLocalizations;

// The shop's period words: the shared tables' word; without a table the page's own short
// words ("month", "traffic reset"); a key neither names as given.
QString shopPeriodLabel(const QString &periodKey, const AppLocalizations *table, bool chinese);

// Two columns from a grid width of 680 up, else one.
int planGridColumns(double gridWidth);
// The plan indexes of each row; -1 is the empty slot that keeps the last card of an odd list
// at its column's width.
std::vector<std::vector<int>> planGridRows(int planCount, int columns);

// What one card shows, derived from its plan and the language (QML reads it as a map).
QVariantMap planCardData(const Plan &plan, const AppLocalizations *table, bool chinese);

// The plan shop: the latest outcome of the plan load (a reload keeps it on screen until the
// next one arrives), the highlighted card, and the hand-over of a plan to the checkout.
class PlansScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // "loading" before the first outcome, then "list" or "error".
  // Separate notifications: a new highlight must not rebuild the cards.
  Q_PROPERTY(QString phase READ phase NOTIFY plansChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY plansChanged)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY plansChanged)
  Q_PROPERTY(int planCount READ planCount NOTIFY plansChanged)
  Q_PROPERTY(QVariant selectedPlanId READ selectedPlanIdValue NOTIFY selectionChanged)
  Q_PROPERTY(bool reloading READ reloading NOTIFY loadingChanged)

 public:
  using PlanLoader = std::function<QCoro::Task<Json>(bool forceRefresh)>;
  using RedeemOpener = std::function<void(std::function<void()> onRedeemed)>;

  explicit PlansScreenState(QObject *parent = nullptr);
  ~PlansScreenState() override;

  // Tests: another source of plans, another gift-card dialog. Call before start().
  void setPlanLoader(PlanLoader loader) { loader_ = std::move(loader); }
  void setRedeemOpener(RedeemOpener opener) { redeemOpener_ = std::move(opener); }
  // The shell's checkout; called with the plan of a pressed "Buy Now".
  void setOnSubscribe(std::function<void(Plan)> onSubscribe) { onSubscribe_ = std::move(onSubscribe); }

  // The first load (from the cache); once.
  Q_INVOKABLE void start();
  // Both Retry buttons and a redeemed gift card: no highlight, a load past the cache.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void selectPlan(qint64 planId);
  Q_INVOKABLE void choosePlan(qint64 planId);
  Q_INVOKABLE void showRedeemDialog();
  Q_INVOKABLE int columnsFor(double gridWidth) const { return planGridColumns(gridWidth); }
  // [[index or -1, ...], ...] for the grid of that many columns.
  Q_INVOKABLE QVariantList rows(int columns) const;

  // The load under way, for tests to await.
  QCoro::Task<> load(bool forceRefresh);

  QString phase() const;
  QString errorText() const;
  QVariantList cards() const;
  int planCount() const { return int(plans_.size()); }
  const std::vector<Plan> &plans() const { return plans_; }
  std::optional<qint64> selectedPlanId() const { return selectedPlanId_; }
  QVariant selectedPlanIdValue() const;
  bool reloading() const { return loading_ && (hasList_ || error_); }

 Q_SIGNALS:
  void plansChanged();
  void selectionChanged();
  void loadingChanged();

 private:
  const Plan *planById(qint64 id) const;

  PlanLoader loader_;
  RedeemOpener redeemOpener_;
  std::function<void(Plan)> onSubscribe_;
  bool started_ = false;
  bool loading_ = false;
  quint64 generation_ = 0;
  bool hasList_ = false;
  std::vector<Plan> plans_;
  std::exception_ptr error_;
  std::optional<qint64> selectedPlanId_;
};

// The cart pictogram of a card's buy button: it plays once while the card is hovered (and
// purchasable) or becomes selected, and stands at its first frame otherwise. It runs on the
// animation framework's clock and the view only moves the Lottie player to `frame`
// (gotoAndStop), so an idle card draws no frame.
class PlanCartMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool purchasable READ purchasable WRITE setPurchasable NOTIFY changed)
  Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
  Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
  Q_PROPERTY(int durationMs READ durationMs NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY frameChanged)
  Q_PROPERTY(int frame READ frame NOTIFY frameChanged)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(int framesShown READ framesShown NOTIFY frameChanged)

 public:
  static constexpr int kDefaultDurationMs = 1000;

  explicit PlanCartMotion(QObject *parent = nullptr);

  bool purchasable() const { return purchasable_; }
  void setPurchasable(bool value);
  bool selected() const { return selected_; }
  void setSelected(bool value);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool value);
  bool hovered() const { return hovered_; }
  int durationMs() const { return durationMs_; }
  double progress() const { return progress_; }
  int frame() const;
  bool running() const;
  int framesShown() const { return framesShown_; }

  Q_INVOKABLE void setHovered(bool hovered);
  // The animation file is ready: its duration and first and last frames.
  Q_INVOKABLE void loaded(double durationMs, int firstFrame, int lastFrame);
  void play();
  void reset();

 Q_SIGNALS:
  void changed();
  void frameChanged();

 private:
  void setProgress(double value);

  QVariantAnimation animation_;
  bool purchasable_ = false;
  bool selected_ = false;
  bool reduceMotion_ = false;
  bool hovered_ = false;
  int durationMs_ = kDefaultDurationMs;
  int firstFrame_ = 0;
  int lastFrame_ = 0;
  double progress_ = 0;
  int shownFrame_ = 0;
  int framesShown_ = 0;
};

}  // namespace velloran

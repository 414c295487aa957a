/*
 * Loads the plans, turns them into card maps and grid rows for QML, and drives the cart animation
 * of a card. A load fills either plans_ or error_, and phase(), errorText() and cards() are
 * derived from those on each read, in the current language. Selecting a plan only moves the
 * highlight, while choosing one hands it to the subscribe callback. The animation object works
 * apart from this: hover and selection start or reset one clock, whose progress is mapped to a
 * frame number.
 */
#include "screens/plans/plans_screen_state.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "l10n/generated/app_localizations.h"
#include "l10n/localization_scope.h"
#include "models/record_error.h"
#include "screens/checkout/checkout_pricing.h"
#include "services/backend/user_data_service.h"
#include "services/backend/web_error_text.h"
#include "utils/formatters.h"
#include "widgets/redeem_gift_dialog.h"
#include "widgets/shared_components.h"

namespace velloran {
namespace {

QString pick(bool chinese, const char *zh, const char *en) {
  return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

const AppLocalizations *scopeTable() { return &LocalizationScope::instance().tables(); }
bool scopeChinese() { return LocalizationScope::instance().chinese(); }

}  // namespace

QString shopPeriodLabel(const QString &periodKey, const AppLocalizations *table, bool chinese) {
  // With a table, a key it has no word for comes back unchanged; the chinese flag matters only
  // without a table.
  if (table) return periodTableText(*table, periodKey).value_or(periodKey);
  struct Words {
    const char *key, *zh, *en;
  };
  static const Words words[] = {
      {"month_price", "月", "month"},          {"quarter_price", "季", "quarter"},
      {"half_year_price", "半年", "half year"}, {"year_price", "年", "year"},
      {"two_year_price", "两年", "2 years"},    {"three_year_price", "三年", "3 years"},
      {"onetime_price", "一次性", "one time"},  {"reset_price", "重置流量", "traffic reset"},
  };
  for (const Words &w : words)
    if (periodKey == QLatin1String(w.key)) return pick(chinese, w.zh, w.en);
  return periodKey;
}

int planGridColumns(double gridWidth) { return gridWidth >= 680 ? 2 : 1; }

std::vector<std::vector<int>> planGridRows(int planCount, int columns) {
  std::vector<std::vector<int>> rows;
  // A step of 0 would never advance the loop below, so at least one column is used.
  columns = std::max(columns, 1);
  for (int first = 0; first < planCount; first += columns) {
    std::vector<int> row;
    // Rows are padded to full width: 5 plans in 2 columns give {0, 1}, {2, 3}, {4, -1}.
    for (int i = first; i < first + columns; ++i) row.push_back(i < planCount ? i : -1);
    rows.push_back(std::move(row));
  }
  return rows;
}

QVariantMap planCardData(const Plan &plan, const AppLocalizations *table, bool chinese) {
  const QStringList periods = plan.purchasablePeriods();
  const bool purchasable = !periods.isEmpty();
  const bool several = periods.size() >= 2;
  // A plan without a purchasable period gets an empty key and a price formatted from 0, so the
  // purchasable entry is what tells it from a plan that costs nothing.
  const QString primary = plan.primaryPurchasablePeriod().value_or(QString());
  const QString priceValue = Formatters::formatCurrency(plan.primaryPurchasablePrice().value_or(0));
  const QString periodLabel = shopPeriodLabel(primary, table, chinese);
  const QString content = plan.content.value_or(QString());

  QVariantMap card;
  card[QStringLiteral("id")] = qint64(plan.id);
  card[QStringLiteral("name")] = plan.name;
  card[QStringLiteral("traffic")] = Formatters::formatBytes(plan.transferEnable);
  card[QStringLiteral("purchasable")] = purchasable;
  card[QStringLiteral("several")] = several;
  card[QStringLiteral("primaryPeriod")] = primary;
  card[QStringLiteral("priceValue")] = priceValue;
  // For month_price in English without a table this reads "from / month" when several periods are
  // on offer and " / month" when there is one.
  card[QStringLiteral("periodLine")] = (several ? pick(chinese, "起", "from") : QString()) + QStringLiteral(" / ") + periodLabel;
  card[QStringLiteral("priceLabel")] = (several ? pick(chinese, "起价", "Starts at") : pick(chinese, "价格", "Price")) +
                                       QStringLiteral(" ¥") + priceValue + u' ' + periodLabel;
  card[QStringLiteral("countLine")] =
      several ? QString::number(periods.size()) + pick(chinese, " 种付款周期可选", " billing options available") : QString();
  card[QStringLiteral("unavailableText")] = pick(chinese, "暂不可购买", "Currently unavailable");
  card[QStringLiteral("content")] = content;
  card[QStringLiteral("hasContent")] = !content.trimmed().isEmpty();
  card[QStringLiteral("buyLabel")] = table ? table->buyNow() : pick(chinese, "选择套餐", "Choose plan");
  card[QStringLiteral("semanticLabel")] = plan.name + pick(chinese, "，点击选中套餐", ", tap to select");
  card[QStringLiteral("visualKind")] = int(classifyPlanPriceVisual(plan.name, primary));
  return card;
}

// --- PlansScreenState

PlansScreenState::PlansScreenState(QObject *parent) : QObject(parent) {
  loader_ = [](bool force) { return UserDataService::instance().getPlans(force); };
  redeemOpener_ = [](std::function<void()> onRedeemed) { showRedeemGiftDialog(std::move(onRedeemed)); };
  // Card texts and the error text are built when read, so a language change needs a new
  // notification but no new load.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &PlansScreenState::plansChanged);
}

PlansScreenState::~PlansScreenState() = default;

void PlansScreenState::start() {
  if (started_) return;
  started_ = true;
  load(false);
}

void PlansScreenState::refresh() {
  // The highlight goes at once, before the load, with its own signal so that the cards are not
  // rebuilt for it.
  if (selectedPlanId_) {
    selectedPlanId_.reset();
    Q_EMIT selectionChanged();
  }
  load(true);  // runs on; what is shown stays until it ends
}

QCoro::Task<> PlansScreenState::load(bool forceRefresh) {
  QPointer<PlansScreenState> self(this);
  // Each load takes a new ticket, and the newest one wins. If the first load holds 1 and a refresh
  // takes 2, the first finds 1 != 2 when it resumes and leaves without touching the state;
  // loading_ then stays true until the second ends.
  const quint64 ticket = ++generation_;
  loading_ = true;
  Q_EMIT loadingChanged();
  // The copy lives in the coroutine frame, so the callable outlasts the await even if this object
  // is destroyed or given another loader meanwhile.
  auto loader = loader_;
  std::vector<Plan> plans;
  std::exception_ptr failure;
  try {
    const Json list = co_await loader(forceRefresh);
    // Anything but an array counts as a failed load. An exception from a single entry also fails
    // the whole load, so a partly read list is never shown.
    if (!list.is_array()) throw RecordTypeError(std::string("plans: expected array, got ") + list.type_name());
    for (const Json &entry : list) plans.push_back(Plan::fromJson(entry));
  } catch (...) {
    failure = std::current_exception();
  }
  // self has to be tested first, because generation_ is a member of an object that may be gone
  // after the await.
  if (!self || ticket != generation_) co_return;
  loading_ = false;
  if (failure) {
    error_ = failure;
    // A failed reload also drops the earlier list, so the cards and the error are not held
    // together.
    hasList_ = false;
    plans_.clear();
  } else {
    error_ = nullptr;
    hasList_ = true;
    plans_ = std::move(plans);
  }
  Q_EMIT loadingChanged();
  Q_EMIT plansChanged();
}

// The pointer leads into plans_ and is valid only until a load replaces or clears that vector;
// null means no such plan.
const Plan *PlansScreenState::planById(qint64 id) const {
  const auto it = std::find_if(plans_.begin(), plans_.end(), [id](const Plan &p) { return p.id == id; });
  return it == plans_.end() ? nullptr : &*it;
}

void PlansScreenState::selectPlan(qint64 planId) {
  const Plan *plan = planById(planId);
  // An unavailable card cannot be highlighted by a tap.
  if (!plan || plan->purchasablePeriods().isEmpty() || selectedPlanId_ == planId) return;
  selectedPlanId_ = planId;
  Q_EMIT selectionChanged();
}

void PlansScreenState::choosePlan(qint64 planId) {
  const Plan *plan = planById(planId);
  // Independent of the highlight: a plan can be chosen without being selected first, and choosing
  // does not select it.
  if (!plan || plan->purchasablePeriods().isEmpty() || !onSubscribe_) return;
  onSubscribe_(*plan);
}

void PlansScreenState::showRedeemDialog() {
  QPointer<PlansScreenState> self(this);
  // The dialog may call back after this object has gone, hence the weak pointer.
  redeemOpener_([self] {
    if (self) self->refresh();
  });
}

QVariantList PlansScreenState::rows(int columns) const {
  QVariantList out;
  for (const auto &row : planGridRows(planCount(), columns)) {
    QVariantList cells;
    for (int index : row) cells.append(index);
    // The QVariant wrapper keeps the row as one nested element; appending the list itself would
    // pick QList's list overload and flatten the rows.
    out.append(QVariant(cells));
  }
  return out;
}

QString PlansScreenState::phase() const {
  if (error_) return QStringLiteral("error");
  if (hasList_) return QStringLiteral("list");
  return QStringLiteral("loading");
}

QString PlansScreenState::errorText() const {
  return error_ ? webErrorText(error_, scopeChinese(), WebErrorContext::pageLoad) : QString();
}

QVariantList PlansScreenState::cards() const {
  QVariantList out;
  const AppLocalizations *table = scopeTable();
  const bool chinese = scopeChinese();
  for (const Plan &plan : plans_) out.append(planCardData(plan, table, chinese));
  return out;
}

QVariant PlansScreenState::selectedPlanIdValue() const {
  // No selection becomes an invalid QVariant, which QML sees as undefined, so it cannot be
  // mistaken for id 0.
  return selectedPlanId_ ? QVariant(*selectedPlanId_) : QVariant();
}

// --- PlanCartMotion

PlanCartMotion::PlanCartMotion(QObject *parent) : QObject(parent) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(durationMs_);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
  // running() is read from the animation, so its start and stop must be passed on as changed.
  connect(&animation_, &QAbstractAnimation::stateChanged, this, &PlanCartMotion::changed);
}

void PlanCartMotion::setPurchasable(bool value) {
  if (purchasable_ == value) return;
  purchasable_ = value;
  if (!purchasable_) reset();
  Q_EMIT changed();
}

void PlanCartMotion::setSelected(bool value) {
  if (selected_ == value) return;
  selected_ = value;
  // Selecting a card that cannot be bought starts nothing. Deselecting resets only when the
  // pointer is elsewhere, so a hover animation is not cut off.
  if (selected_ && purchasable_) play();
  else if (!selected_ && !hovered_) reset();
  Q_EMIT changed();
}

void PlanCartMotion::setReduceMotion(bool value) {
  if (reduceMotion_ == value) return;
  reduceMotion_ = value;
  if (reduceMotion_) reset();
  Q_EMIT changed();
}

void PlanCartMotion::setHovered(bool hovered) {
  if (hovered_ != hovered) {
    hovered_ = hovered;
    Q_EMIT changed();
  }
  // Leaving resets even a selected card.
  if (hovered && purchasable_ && !reduceMotion_) play();
  else reset();
}

void PlanCartMotion::loaded(double durationMs, int firstFrame, int lastFrame) {
  // A duration that is not finite or not above 0 is ignored and the previous one stays in use.
  if (std::isfinite(durationMs) && durationMs > 0) durationMs_ = int(std::lround(durationMs));
  firstFrame_ = firstFrame;
  lastFrame_ = std::max(firstFrame, lastFrame);
  animation_.setDuration(durationMs_);
  shownFrame_ = frame();
  Q_EMIT changed();
}

void PlanCartMotion::play() {
  if (reduceMotion_) return reset();
  // Stopping and rewinding first makes a call during a run start over from the first frame.
  animation_.stop();
  setProgress(0);
  animation_.start();
}

void PlanCartMotion::reset() {
  animation_.stop();
  setProgress(0);
}

int PlanCartMotion::frame() const {
  // Maps progress 0 to 1 onto the frame range: with frames 10 to 40, progress 0.5 gives 10 + 15 =
  // 25.
  return firstFrame_ + int(std::lround(progress_ * (lastFrame_ - firstFrame_)));
}

bool PlanCartMotion::running() const { return animation_.state() == QAbstractAnimation::Running; }

void PlanCartMotion::setProgress(double value) {
  progress_ = value;
  const int now = frame();
  // Progress changes more often than the frame does, so the signal is held back until the rounded
  // frame differs. Over frames 0 to 30, progress 0.50 and 0.51 both give 15, and the second emits
  // nothing.
  if (now == shownFrame_) return;
  shownFrame_ = now;
  ++framesShown_;
  Q_EMIT frameChanged();
}

}  // namespace velloran

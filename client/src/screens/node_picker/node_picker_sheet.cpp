/*
 * Runs the node picker from opening its route to the answer: it loads the nodes, groups them by
 * region, tests their latency and reports the choice. loadNodes checks the subscription, fetches,
 * and passes the list to applyNodes, which rebuilds the vectors that the two list models read
 * directly. Latency results arrive later and refresh single rows. Since the sheet can close or be
 * deleted during an await, the coroutines check a QPointer, closed_ and, for loads, a ticket
 * before touching it again. An answer closes the route first and runs its callback last.
 */
#include "screens/node_picker/node_picker_sheet.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

#include "l10n/localization_scope.h"
#include "models/node_utils.h"
#include "services/connection/latency_test_service.h"
#include "services/connection/subscription_service.h"
#include "utils/clock.h"
#include "widgets/dialog_presenter.h"

namespace velloran {

namespace {
// Stands for "no region filter": the first pill carries it and selectRegion() turns it into an
// empty selection, so it must differ from the region codes.
const QString kAll = QStringLiteral("all");
const QString kAnyRegion = QStringLiteral("*");

QString zhOr(bool chinese, const char *zh, const char *en) {
  return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// Lets the caller's continuation run on a later turn, after the answer's callback.
QCoro::Task<> nextTurn() {
  // Not being ready forces a suspension, and the zero timer resumes the coroutine from the event
  // loop. The timer has no context object, so the deletion of a sheet does not cancel it.
  struct Awaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { QTimer::singleShot(0, [h] { h.resume(); }); }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{};
}
}  // namespace

namespace node_picker {

QString regionFlag(const QString &code) {
  static const QRegularExpression twoLetters(QStringLiteral("^[A-Z]{2}$"));
  // Codes of another length give no flag, such as "*" for all regions. Lower case is accepted: the
  // pattern is matched after the conversion, so "us" passes as "US".
  if (code.size() != 2) return {};
  const QString upper = code.toUpper();
  if (!twoLetters.match(upper).hasMatch()) return {};
  QString flag;
  for (const QChar c : upper) {
    // Moves a letter to its regional indicator symbol: A is 65, and 65 + 127397 = 127462, which is
    // U+1F1E6. Such symbols need two UTF-16 units, hence fromUcs4 and not a QChar; two of them
    // side by side are drawn as a flag.
    const char32_t symbol = static_cast<char32_t>(c.unicode()) + 127397;
    flag += QString::fromUcs4(&symbol, 1);
  }
  return flag;
}

QString formatUpdatedAt(const QDateTime &at, const QDateTime &now) {
  const QDateTime local = at.toLocalTime();
  const QString time = local.toString(QStringLiteral("HH:mm"));
  // Both days are compared in local time. A list loaded at 23:50 and viewed at 00:10 is from
  // another day, so it gets its date in front; the year is not shown.
  if (local.date() == now.toLocalTime().date()) return time;
  return local.toString(QStringLiteral("MM-dd")) + QLatin1Char(' ') + time;
}

QString latencyLabel(const NodeLatencyResult &result, bool chinese) {
  switch (result.state) {
    case NodeLatencyState::unknown: return zhOr(chinese, "未测试", "Untested");
    case NodeLatencyState::testing: return zhOr(chinese, "测速中", "Testing");
    case NodeLatencyState::success:
      // A success without a value has nothing to show but the danger colour.
      return result.latencyMs ? QString::number(*result.latencyMs) + QStringLiteral("ms") : QStringLiteral("—");
    case NodeLatencyState::timeout: return zhOr(chinese, "超时", "Timeout");
    case NodeLatencyState::unavailable: return QStringLiteral("—");
  }
  return {};
}

NodeLatencyTone::Value latencyTone(const NodeLatencyResult &result) {
  switch (result.state) {
    case NodeLatencyState::unknown:
    case NodeLatencyState::unavailable: return NodeLatencyTone::Secondary;
    case NodeLatencyState::testing: return NodeLatencyTone::Warning;
    case NodeLatencyState::timeout: return NodeLatencyTone::Danger;
    case NodeLatencyState::success:
      if (!result.latencyMs) return NodeLatencyTone::Danger;
      // The limits belong to the slower side: 99 ms is Success, 100 and 299 ms are Warning, 300 ms
      // is Danger.
      if (*result.latencyMs < 100) return NodeLatencyTone::Success;
      if (*result.latencyMs < 300) return NodeLatencyTone::Warning;
      return NodeLatencyTone::Danger;
  }
  return NodeLatencyTone::Secondary;
}

// The height follows the screen only between 540 and 770: a screen of 700 gives 520, one of 500
// gives the minimum of 360 and one of 900 the maximum of 590.
double bodyHeight(double screenHeight) { return std::clamp(screenHeight - 180.0, 360.0, 590.0); }

}  // namespace node_picker

NodePickerSource subscriptionNodeSource(std::shared_ptr<SubscriptionService> service) {
  NodePickerSource source;
  // This lambda is a coroutine that reads its capture after the await, so the function object must
  // outlive the running task. The shared pointer keeps the service alive as long as the source
  // exists.
  source.hasActiveSubscription = [service](bool force) -> QCoro::Task<bool> {
    const SubscriptionAccess access = co_await service->checkAccess(force);
    // An undecided check must not look like a missing subscription, which would make loadNodes
    // clear the cached nodes. As an exception it ends in the error text, and the nodes on show
    // stay.
    if (access == SubscriptionAccess::unknown) throw std::runtime_error("subscription check failed");
    co_return access == SubscriptionAccess::granted;
  };
  source.fetchNodes = [service](bool force) { return service->fetchNodes(force); };
  source.lastUpdatedAt = [service]() -> std::optional<QDateTime> {
    const auto ms = service->lastUpdatedAt();
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
  };
  source.clearCachedNodes = [] { return SubscriptionService::clearCachedNodes(); };
  return source;
}

// ---- rows ----

NodePickerRowModel::NodePickerRowModel(NodePickerSheet &sheet) : sheet_(sheet) {}

int NodePickerRowModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(sheet_.visible_.size());
}

QVariant NodePickerRowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  // A row leads to its node in two steps: visible_ holds indices into nodes_, and keys_ and
  // regions_ run parallel to nodes_. With visible_ {3, 5}, row 1 shows node 5.
  const int nodeIndex = sheet_.visible_[static_cast<size_t>(index.row())];
  const ServerNode &node = sheet_.nodes_[nodeIndex];
  switch (role) {
    case KeyRole: return sheet_.keys_[static_cast<size_t>(nodeIndex)];
    case NameRole: return node.name();
    case TypeRole: return node.type().toUpper();
    case SelectedRole: return sheet_.rowSelected(nodeIndex);
    // The first row of the current filter is the recommended one, so the mark moves with the
    // region. It gives way when that row is the selected one.
    case RecommendedRole: return index.row() == 0 && !sheet_.rowSelected(nodeIndex);
    case LatencyLabelRole: return node_picker::latencyLabel(sheet_.latencyOf(nodeIndex), sheet_.chinese());
    case LatencyStateRole: return nodeLatencyStateName(sheet_.latencyOf(nodeIndex).state);
    case LatencyToneRole: return static_cast<int>(node_picker::latencyTone(sheet_.latencyOf(nodeIndex)));
    case SemanticLabelRole:
      return node.name() + QStringLiteral(", ") +
             node_picker::latencyLabel(sheet_.latencyOf(nodeIndex), sheet_.chinese());
    default: return {};
  }
}

QHash<int, QByteArray> NodePickerRowModel::roleNames() const {
  return {{KeyRole, "nodeKey"},           {NameRole, "name"},
          {TypeRole, "typeLabel"},        {SelectedRole, "selected"},
          {RecommendedRole, "recommended"}, {LatencyLabelRole, "latencyLabel"},
          {LatencyStateRole, "latencyState"}, {LatencyToneRole, "latencyTone"},
          {SemanticLabelRole, "semanticLabel"}};
}

// ---- country pills ----

NodePickerCountryModel::NodePickerCountryModel(NodePickerSheet &sheet) : sheet_(sheet) {}

int NodePickerCountryModel::rowCount(const QModelIndex &parent) const {
  // Row 0 is the pill for all nodes, which has no entry in countryList_; row 3 therefore reads
  // entry 2. It also means that the list is not empty even without nodes.
  return parent.isValid() ? 0 : 1 + static_cast<int>(sheet_.countryList_.size());
}

QVariant NodePickerCountryModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const bool all = index.row() == 0;
  const QString code = all ? kAll : sheet_.countryList_[static_cast<size_t>(index.row() - 1)].code;
  const int count = all ? sheet_.nodeCount() : sheet_.countryList_[static_cast<size_t>(index.row() - 1)].count;
  const bool zh = sheet_.chinese();
  const QString name = all ? zhOr(zh, "全部", "All") : sheet_.countryName(code);
  switch (role) {
    case CodeRole: return code;
    case NameRole: return name;
    case FlagRole: return all ? QString() : node_picker::regionFlag(code);
    case CountRole: return count;
    case SelectedRole: return all ? !sheet_.selectedRegion_.has_value() : sheet_.selectedRegion_ == code;
    case SemanticLabelRole:
      return zh ? name + QString::fromUtf8("，") + QString::number(count) + QString::fromUtf8(" 个节点")
                : name + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" nodes");
    default: return {};
  }
}

QHash<int, QByteArray> NodePickerCountryModel::roleNames() const {
  return {{CodeRole, "code"},   {NameRole, "name"},         {FlagRole, "flag"},
          {CountRole, "count"}, {SelectedRole, "selected"}, {SemanticLabelRole, "semanticLabel"}};
}

// ---- the picker ----

NodePickerSheet::NodePickerSheet(NodePickerOptions options, QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::instance()),
      rows_(*this),
      countries_(*this) {
  // Texts are translated when data() is called, so a new language only needs the rows announced
  // again. The node rows need the guard because an empty list has no last row; the pills have at
  // least row 0.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, [this] {
    Q_EMIT changed();
    if (!visible_.empty()) Q_EMIT rows_.dataChanged(rows_.index(0), rows_.index(rows_.rowCount() - 1));
    Q_EMIT countries_.dataChanged(countries_.index(0), countries_.index(countries_.rowCount() - 1));
  });
}

NodePickerSheet::~NodePickerSheet() = default;

namespace {
// show() must come before the other calls, as it sets the id that close() uses and the completion
// that finished() awaits. Without a completion finished() ends at once.
class DialogRouteHost final : public NodePickerRouteHost {
 public:
  explicit DialogRouteHost(DialogPresenter &dialogs) : dialogs_(dialogs) {}
  void show(NodePickerSheet *sheet) override {
    id_ = dialogs_.open(QUrl(QString::fromLatin1(NodePickerSheet::kViewSource)),
                        {{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet)}});
    answered_ = dialogs_.answer(id_);
  }
  void close() override { dialogs_.close(id_, {}); }
  QCoro::Task<> finished() override {
    if (answered_) co_await *answered_;
  }

 private:
  DialogPresenter &dialogs_;
  int id_ = -1;
  std::shared_ptr<Completion<std::optional<QVariant>>> answered_;
};
}  // namespace

QCoro::Task<> NodePickerSheet::withDefaultLatencyService(NodePickerOptions options, DialogPresenter *presenter) {
  // The host lives in this coroutine's frame. The inner flow keeps a reference to it, so it must
  // be awaited to its end here before the frame goes.
  DialogRouteHost host(presenter ? *presenter : DialogPresenter::instance());
  auto shown = withDefaultLatencyService(std::move(options), host);
  co_await std::move(shown);
}

QCoro::Task<> NodePickerSheet::withDefaultLatencyService(NodePickerOptions options, NodePickerRouteHost &host) {
  // fetchNodes decides for the whole source: if it is not set, the other functions given with it
  // are replaced too.
  if (!options.source.fetchNodes) options.source = subscriptionNodeSource(std::make_shared<SubscriptionService>());
  QPointer<NodePickerSheet> sheet = new NodePickerSheet(std::move(options));
  host.show(sheet.data());
  // The stored function refers to host, which belongs to the caller. markClosed() drops it once
  // the route has finished, so the sheet does not keep the reference during its exit transition.
  sheet->setCloseRoute([&host] { host.close(); });
  sheet->start();
  auto finished = host.finished();
  co_await std::move(finished);
  if (sheet) {
    sheet->markClosed();
    // The view still shows during its exit transition; it lets go of the sheet after that.
    sheet->deleteLater();
  }
  // answer() closes the route before it runs its callback, so finished() may complete in between.
  // Waiting a turn lets the callback run before the caller goes on.
  co_await nextTurn();
}

void NodePickerSheet::markClosed() {
  closed_ = true;
  closeRoute_ = nullptr;
}

void NodePickerSheet::start() {
  // The coroutine begins at once and carries on after its task object is dropped.
  auto first = loadNodes(false);
  Q_UNUSED(first);
}

// Callers test self before the call, because this method itself reads members and must not run on
// a deleted sheet.
bool NodePickerSheet::current(const QPointer<NodePickerSheet> &self, quint64 ticket) const {
  return self && !closed_ && loadGeneration_.isCurrent(ticket);
}

QCoro::Task<> NodePickerSheet::loadNodes(bool force) {
  if (loading_ || refreshing_ || closed_) co_return;
  QPointer<NodePickerSheet> self(this);
  const quint64 ticket = loadGeneration_.next();
  errorText_.reset();
  // With nodes on show the load counts as a refresh and the list stays visible; only an empty
  // picker shows the loading view.
  if (nodes_.isEmpty()) loading_ = true;
  else refreshing_ = true;
  Q_EMIT changed();

  LatencyTestService *latency = options_.latencyService;
  // A copy in the coroutine frame: the functions called below must survive their awaits even if
  // the sheet and its options_ are deleted meanwhile.
  const NodePickerSource source = options_.source;
  try {
    if (latency) {
      // Awaited before applyNodes takes its snapshot of the results. A failure here fails the load
      // like one of the fetch.
      co_await latency->ensureLoaded();
      if (!self || !current(self, ticket)) co_return;
    }
    // A source without this function counts as subscribed. After this await, as after the others,
    // a closed or replaced load leaves without changing anything.
    const bool active = source.hasActiveSubscription ? co_await source.hasActiveSubscription(force) : true;
    if (!self || !current(self, ticket)) co_return;
    if (!active) {
      if (source.clearCachedNodes) co_await source.clearCachedNodes();
      if (!self || !current(self, ticket)) co_return;
      hasSubscription_ = false;
      applyNodes({}, lastUpdatedAt_);
      snapshot_.clear();
    } else {
      if (!source.fetchNodes) throw std::runtime_error("no node source");
      QList<ServerNode> fetched = co_await source.fetchNodes(force);
      if (!self || !current(self, ticket)) co_return;
      const auto updatedAt = source.lastUpdatedAt ? source.lastUpdatedAt() : std::nullopt;
      hasSubscription_ = true;
      applyNodes(std::move(fetched), updatedAt);
      // Comes after applyNodes because it tests nodes_, and is not awaited, so the load can finish
      // while probes still run.
      startLatencyTests(force);
    }
  } catch (...) {
    if (!self || !current(self, ticket)) co_return;
    errorText_ = zhOr(chinese(), "加载节点失败", "Failed to load nodes");
  }
  if (!self || !current(self, ticket)) co_return;
  loading_ = false;
  refreshing_ = false;
  Q_EMIT changed();
}

void NodePickerSheet::applyNodes(QList<ServerNode> nodes, std::optional<QDateTime> updatedAt) {
  // Both models read the vectors changed below, so both resets open before the first change and
  // close only when the lists, the snapshot and the visible rows agree again.
  rows_.beginResetModel();
  countries_.beginResetModel();
  nodes_ = std::move(nodes);
  lastUpdatedAt_ = updatedAt;
  const size_t n = static_cast<size_t>(nodes_.size());
  keys_.clear();
  regions_.clear();
  keys_.reserve(n);
  regions_.reserve(n);
  countryList_.clear();
  countryIndex_.clear();
  int otherCount = 0;
  for (const ServerNode &node : std::as_const(nodes_)) {
    keys_.push_back(LatencyTestService::nodeKey(node));
    const QString code = NodeUtils::extractCountryCodeFromNode(node).value_or(NodeUtils::kOther);
    regions_.push_back(code);
    // Nodes without a known country are counted apart and added after the loop, so their pill
    // comes last. Nodes from DE, none, US and DE give DE 2, US 1, kOther 1; the countries keep the
    // order of first appearance.
    if (code == NodeUtils::kOther) {
      ++otherCount;
      continue;
    }
    auto it = countryIndex_.find(code);
    if (it == countryIndex_.end()) {
      countryIndex_.insert(code, static_cast<int>(countryList_.size()));
      countryList_.push_back({code, 1});
    } else {
      ++countryList_[static_cast<size_t>(*it)].count;
    }
  }
  if (otherCount > 0) {
    countryIndex_.insert(NodeUtils::kOther, static_cast<int>(countryList_.size()));
    countryList_.push_back({NodeUtils::kOther, otherCount});
  }
  // A region that the new list no longer has would leave no rows and no pill to show for it, so
  // the filter falls back to all nodes.
  if (selectedRegion_ && !countryIndex_.contains(*selectedRegion_)) selectedRegion_.reset();
  takeSnapshot();
  rebuildVisible();
  countries_.endResetModel();
  rows_.endResetModel();
  Q_EMIT changed();
}

void NodePickerSheet::rebuildVisible() {
  visible_.clear();
  visibleRowOf_.clear();
  const size_t n = static_cast<size_t>(nodes_.size());
  visible_.reserve(selectedRegion_ ? 0 : n);
  for (size_t i = 0; i < n; ++i) {
    if (selectedRegion_ && regions_[i] != *selectedRegion_) continue;
    // Maps a node key to its row for refreshLatencyRow. For equal keys the later row wins; the
    // update of all rows after a test run covers the others.
    visibleRowOf_.insert(keys_[i], static_cast<int>(visible_.size()));
    visible_.push_back(static_cast<int>(i));
  }
}

void NodePickerSheet::takeSnapshot() {
  snapshot_ = options_.latencyService ? options_.latencyService->snapshotFor(nodes_) : QHash<QString, NodeLatencyResult>{};
}

NodeLatencyResult NodePickerSheet::latencyOf(int nodeIndex) const {
  // The snapshot goes first, as it holds what the probes reported. A node missing from it is
  // looked up in the service, and without a service it gets a default result.
  const auto it = snapshot_.constFind(keys_[static_cast<size_t>(nodeIndex)]);
  if (it != snapshot_.constEnd()) return *it;
  return options_.latencyService ? options_.latencyService->resultFor(nodes_[nodeIndex]) : NodeLatencyResult{};
}

void NodePickerSheet::refreshLatencyRow(const QString &key) {
  const auto it = visibleRowOf_.constFind(key);
  // The filter may hide the tested node. Its result is already in the snapshot, so the row is
  // right when it appears again.
  if (it == visibleRowOf_.constEnd()) return;
  const QModelIndex idx = rows_.index(*it);
  Q_EMIT rows_.dataChanged(idx, idx,
                           {NodePickerRowModel::LatencyLabelRole, NodePickerRowModel::LatencyStateRole,
                            NodePickerRowModel::LatencyToneRole, NodePickerRowModel::SemanticLabelRole});
}

void NodePickerSheet::startLatencyTests(bool force) {
  if (nodes_.isEmpty() || testingLatency_ || !options_.latencyService) return;
  // A forced run skips the question whether a test is due; a run already in progress stops both
  // kinds.
  if (!force && !options_.latencyService->shouldTest(nodes_)) return;
  auto run = runLatencyTests(force);
  Q_UNUSED(run);
}

QCoro::Task<> NodePickerSheet::runLatencyTests(bool force) {
  QPointer<NodePickerSheet> self(this);
  LatencyTestService *service = options_.latencyService;
  testingLatency_ = true;
  Q_EMIT changed();
  // Each probe's start and end updates its own entry: the same copy a full snapshot would
  // give for that node, without copying every result per probe.
  auto onResult = [self](const ServerNode &node, const NodeLatencyResult &result) {
    // The service may report after the sheet is gone, so the callback holds a QPointer and not a
    // bare this.
    if (!self || self->closed_) return;
    const QString key = LatencyTestService::nodeKey(node);
    self->snapshot_.insert(key, result);
    self->refreshLatencyRow(key);
  };
  try {
    co_await service->testNodesLatency(nodes_, force, force, onResult);
  } catch (...) {
    // The last results stay.
  }
  if (!self || closed_) co_return;
  // Reached after a failed run too: the full snapshot replaces the entries set one by one, and all
  // visible rows are announced.
  takeSnapshot();
  if (!visible_.empty()) Q_EMIT rows_.dataChanged(rows_.index(0), rows_.index(rows_.rowCount() - 1));
  testingLatency_ = false;
  Q_EMIT changed();
}

void NodePickerSheet::refresh() {
  if (busy() || closed_) return;
  auto load = loadNodes(true);
  Q_UNUSED(load);
}

void NodePickerSheet::selectRegion(const QString &code) {
  const std::optional<QString> wanted = code == kAll ? std::nullopt : std::optional<QString>(code);
  if (wanted == selectedRegion_) return;
  // An unknown code is ignored before any reset, so the filter holds only regions with at least
  // one node.
  if (wanted && !countryIndex_.contains(*wanted)) return;
  rows_.beginResetModel();
  selectedRegion_ = wanted;
  rebuildVisible();
  rows_.endResetModel();
  // The counts cover all nodes whatever the filter, so the pills need no reset, only their
  // selection announced.
  Q_EMIT countries_.dataChanged(countries_.index(0), countries_.index(countries_.rowCount() - 1),
                                {NodePickerCountryModel::SelectedRole});
  Q_EMIT changed();
}

void NodePickerSheet::answer(std::function<void()> call) {
  if (answered_ || closed_) return;
  answered_ = true;
  // The route goes first; the shell acts on the answer once it has closed.
  auto close = std::move(closeRoute_);
  if (close) close();
  markClosed();
  call();
}

void NodePickerSheet::chooseNode(int row) {
  if (row < 0 || row >= static_cast<int>(visible_.size())) return;
  // The node and the callback are copied before answer(), so the final call needs nothing from the
  // sheet, its lists or its options.
  const ServerNode node = nodes_[visible_[static_cast<size_t>(row)]];
  auto callback = options_.onNodeSelected;
  answer([callback, node] {
    if (callback) callback(node);
  });
}

void NodePickerSheet::chooseAuto() {
  if (!autoRowVisible()) return;
  const QString code = autoCode();
  auto callback = options_.onAutoSelected;
  answer([callback, code] {
    if (callback) callback(code);
  });
}

void NodePickerSheet::openPlans() {
  // Unlike a choice this is no answer: the picker stays open and can still be answered afterwards.
  if (closed_) return;
  if (options_.onOpenPlans) options_.onOpenPlans();
}

int NodePickerSheet::view() const {
  // The order decides: a failed refresh with nodes present still shows the list, since the error
  // view needs an empty one.
  if (loading_ && nodes_.isEmpty()) return NodePickerView::Loading;
  if (!hasSubscription_) return NodePickerView::NoSubscription;
  if (errorText_ && nodes_.isEmpty()) return NodePickerView::Error;
  if (!nodes_.isEmpty()) return NodePickerView::List;
  return NodePickerView::Empty;
}

QString NodePickerSheet::nodeCountLabel() const {
  const bool zh = chinese();
  if (loading_) return zhOr(zh, "加载中...", "Loading...");
  // Counts the visible rows, so the number follows the region filter, as in "12 nodes available ·
  // Updated 14:05".
  const QString n = QString::number(visible_.size());
  QString label = zh ? n + QString::fromUtf8(" 个可用节点") : n + QStringLiteral(" nodes available");
  if (lastUpdatedAt_) {
    const QString time = node_picker::formatUpdatedAt(*lastUpdatedAt_, QDateTime::fromMSecsSinceEpoch(clock_.nowMs()));
    label += QStringLiteral(" · ") + (zh ? QString::fromUtf8("上次更新：") + time : QStringLiteral("Updated ") + time);
  }
  return label;
}

bool NodePickerSheet::autoRowVisible() const {
  // An empty selection also differs from kOther, so the row shows for all regions and for a real
  // country, but not for nodes without a known one.
  return !visible_.empty() && selectedRegion_ != NodeUtils::kOther;
}

QString NodePickerSheet::autoTitle() const {
  const bool zh = chinese();
  const QString code = autoCode();
  const QString name = code == kAnyRegion ? zhOr(zh, "全部地区", "All regions") : countryName(code);
  const QString titled = name + zhOr(zh, " · 自动", " · Auto");
  const QString flag = node_picker::regionFlag(code);
  // The code for all regions has no flag, and the title then starts with the name, without a
  // leading space.
  return flag.isEmpty() ? titled : flag + QLatin1Char(' ') + titled;
}

QString NodePickerSheet::autoSubtitle() const {
  const bool zh = chinese();
  if (autoCode() == kAnyRegion)
    return zhOr(zh, "按 香港 → 日本 → 新加坡 → 美国 挑选可用节点", "Picks a working node: Hong Kong, Japan, Singapore, then US");
  return zhOr(zh, "按推荐顺序逐台尝试，不通自动换下一台", "Tries nodes in the recommended order and moves on if one fails");
}

QStringList NodePickerSheet::countryOptions() const {
  QStringList codes;
  codes.reserve(static_cast<qsizetype>(countryList_.size()));
  for (const Country &c : countryList_) codes << c.code;
  return codes;
}

bool NodePickerSheet::chinese() const { return LocalizationScope::instance().chinese(); }

QString NodePickerSheet::countryName(const QString &code) const {
  return NodeUtils::countryName(code, QLocale(chinese() ? QLocale::Chinese : QLocale::English));
}

bool NodePickerSheet::rowSelected(int nodeIndex) const {
  // While an automatic region is active no single row is marked, even if the current node is in
  // the list. The match is by name, so nodes that share it are marked together.
  return !options_.activeAutoRegion.has_value() && options_.currentNodeName.has_value() &&
         nodes_[nodeIndex].name() == *options_.currentNodeName;
}

}  // namespace velloran

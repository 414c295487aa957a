#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/node_latency_result.h"
#include "models/server_node.h"
#include "utils/async.h"

namespace velloran {

class Clock;
class DialogPresenter;
class LatencyTestService;
class NodePickerSheet;

// Where the picker gets the subscription's nodes from (the subscription service in the app,
// fakes in tests). hasActiveSubscription answers false only when the back end says the user
// has no subscription; a check that could not be made raises, so a network failure never
// clears the cached nodes.
struct NodePickerSource {
  std::function<QCoro::Task<bool>(bool force)> hasActiveSubscription;
  std::function<QCoro::Task<QList<ServerNode>>(bool force)> fetchNodes;
  std::function<std::optional<QDateTime>()> lastUpdatedAt;  // local time of the last save
  std::function<QCoro::Task<>()> clearCachedNodes;
};

class SubscriptionService;
// The source over the picker's own subscription service: a failed access check raises
// (never "no subscription"), a denial answers false.
NodePickerSource subscriptionNodeSource(std::shared_ptr<SubscriptionService> service);

// What the shell hands the picker.
struct NodePickerOptions {
  std::function<void(const ServerNode &)> onNodeSelected;
  LatencyTestService *latencyService = nullptr;  // not owned; outlives the picker
  std::function<void()> onOpenPlans;
  bool desktop = true;          // the desktop shell always asks for the dialog layout
  bool anchoredMobile = false;  // no other layout is built; kept for the shell's call
  std::optional<QString> currentNodeName;
  std::optional<QString> activeAutoRegion;  // "*", a country code, or none after a manual pick
  std::function<void(const QString &)> onAutoSelected;
  NodePickerSource source;  // empty: a new SubscriptionService of the picker's own
  Clock *clock = nullptr;  // Clock::instance() when null
};

// Latency colour of a row, mapped to theme colours by the view.
namespace NodeLatencyTone {
Q_NAMESPACE
QML_ELEMENT
enum Value { Secondary, Success, Warning, Danger };
Q_ENUM_NS(Value)
}  // namespace NodeLatencyTone

// Which of the five bodies the picker shows.
namespace NodePickerView {
Q_NAMESPACE
QML_ELEMENT
enum Value { Loading, NoSubscription, Error, List, Empty };
Q_ENUM_NS(Value)
}  // namespace NodePickerView

namespace node_picker {
// A regional-indicator pair for a two-letter code (any case); empty for anything else.
QString regionFlag(const QString &code);
// "HH:mm" on now's date, else "MM-dd HH:mm" (both in local time).
QString formatUpdatedAt(const QDateTime &at, const QDateTime &now);
QString latencyLabel(const NodeLatencyResult &result, bool chinese);
NodeLatencyTone::Value latencyTone(const NodeLatencyResult &result);
// The body's height for a screen height: 180 less, kept within 360..590.
double bodyHeight(double screenHeight);
}  // namespace node_picker

// The node rows under the current filter. Row texts are made when a row is read, so a
// long list costs only the rows on screen.
class NodePickerRowModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    NameRole,
    TypeRole,
    SelectedRole,
    RecommendedRole,
    LatencyLabelRole,
    LatencyStateRole,
    LatencyToneRole,
    SemanticLabelRole,
  };
  explicit NodePickerRowModel(NodePickerSheet &sheet);
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  friend class NodePickerSheet;
  NodePickerSheet &sheet_;
};

// "All" and one pill per country, in first-seen order with the unknown group last.
class NodePickerCountryModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  enum Role { CodeRole = Qt::UserRole + 1, NameRole, FlagRole, CountRole, SelectedRole, SemanticLabelRole };
  explicit NodePickerCountryModel(NodePickerSheet &sheet);
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  friend class NodePickerSheet;
  NodePickerSheet &sheet_;
};

// The state of one open node picker: loads the nodes, groups them by country, runs the
// latency tests and answers the shell. It lives as long as its dialog.
// Where the picker's view is shown: a dialog of the presenter, or a route of the signed-in
// shell with its own overlay.
class NodePickerRouteHost {
 public:
  virtual ~NodePickerRouteHost() = default;
  virtual void show(NodePickerSheet *sheet) = 0;
  // The sheet closes its own route (a row, an automatic row, the plans button).
  virtual void close() = 0;
  // Closed any way (the sheet, the barrier, Escape) and its exit transition has ended.
  virtual QCoro::Task<> finished() = 0;
};

class NodePickerSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by NodePickerSheet::withDefaultLatencyService")
  Q_PROPERTY(int view READ view NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool testingLatency READ testingLatency NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasSubscription READ hasSubscription NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool showErrorBanner READ showErrorBanner NOTIFY changed)
  Q_PROPERTY(QString nodeCountLabel READ nodeCountLabel NOTIFY changed)
  Q_PROPERTY(QString selectedRegion READ selectedRegionText NOTIFY changed)
  Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
  Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed)
  Q_PROPERTY(bool autoRowVisible READ autoRowVisible NOTIFY changed)
  Q_PROPERTY(QString autoCode READ autoCode NOTIFY changed)
  Q_PROPERTY(QString autoTitle READ autoTitle NOTIFY changed)
  Q_PROPERTY(QString autoSubtitle READ autoSubtitle NOTIFY changed)
  Q_PROPERTY(bool autoSelected READ autoSelected NOTIFY changed)
  Q_PROPERTY(NodePickerRowModel *rows READ rows CONSTANT)
  Q_PROPERTY(NodePickerCountryModel *countries READ countries CONSTANT)

 public:
  static constexpr const char kViewSource[] = "qrc:/Velloran/screens/node_picker/NodePickerSheet.qml";

  explicit NodePickerSheet(NodePickerOptions options, QObject *parent = nullptr);
  ~NodePickerSheet() override;

  // The picker as the shell opens it: shows the dialog, starts the first load and completes
  // once the dialog has closed and its answer (if any) was passed to the shell's callback.
  static QCoro::Task<> withDefaultLatencyService(NodePickerOptions options,
                                                 DialogPresenter *presenter = nullptr);
  static QCoro::Task<> withDefaultLatencyService(NodePickerOptions options, NodePickerRouteHost &host);

  // Closes the dialog's route; set by whoever shows the view. Called before an answer.
  void setCloseRoute(std::function<void()> close) { closeRoute_ = std::move(close); }
  // The dialog went away in any way: later answers of loads and runs change nothing.
  void markClosed();
  bool isShown() const { return !closed_; }

  // The first load, unforced (the dialog's opening).
  void start();
  QCoro::Task<> loadNodes(bool force = false);
  // The refresh and retry controls: a forced load unless the controls are disabled.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void selectRegion(const QString &code);  // "all" clears the filter
  Q_INVOKABLE void chooseNode(int row);
  Q_INVOKABLE void chooseAuto();
  Q_INVOKABLE void openPlans();
  Q_INVOKABLE double bodyHeight(double screenHeight) const { return node_picker::bodyHeight(screenHeight); }

  int view() const;
  bool loading() const { return loading_; }
  bool refreshing() const { return refreshing_; }
  bool testingLatency() const { return testingLatency_; }
  bool busy() const { return loading_ || refreshing_ || testingLatency_; }
  bool hasSubscription() const { return hasSubscription_; }
  QString errorText() const { return errorText_.value_or(QString()); }
  bool showErrorBanner() const { return errorText_.has_value() && !nodes_.isEmpty(); }
  QString nodeCountLabel() const;
  const std::optional<QString> &selectedRegion() const { return selectedRegion_; }
  QString selectedRegionText() const { return selectedRegion_.value_or(QString()); }
  int nodeCount() const { return static_cast<int>(nodes_.size()); }
  int visibleCount() const { return static_cast<int>(visible_.size()); }
  bool autoRowVisible() const;
  QString autoCode() const { return selectedRegion_.value_or(QStringLiteral("*")); }
  QString autoTitle() const;
  QString autoSubtitle() const;
  bool autoSelected() const { return options_.activeAutoRegion == autoCode(); }
  NodePickerRowModel *rows() { return &rows_; }
  NodePickerCountryModel *countries() { return &countries_; }

  const QList<ServerNode> &nodes() const { return nodes_; }
  QStringList countryOptions() const;  // codes in pill order, without "all"
  NodeLatencyResult latencyOf(int nodeIndex) const;

  // Sets nodes as a finished load would (regions, filter, snapshot, models); public for the
  // benchmark.
  void applyNodes(QList<ServerNode> nodes, std::optional<QDateTime> updatedAt);

 Q_SIGNALS:
  void changed();

 private:
  friend class NodePickerRowModel;
  friend class NodePickerCountryModel;
  struct Country {
    QString code;
    int count = 0;
  };

  bool current(const QPointer<NodePickerSheet> &self, quint64 ticket) const;
  void rebuildVisible();
  void refreshLatencyRow(const QString &key);
  void takeSnapshot();
  void startLatencyTests(bool force);
  QCoro::Task<> runLatencyTests(bool force);
  void answer(std::function<void()> call);
  bool chinese() const;
  QString countryName(const QString &code) const;
  bool rowSelected(int nodeIndex) const;

  NodePickerOptions options_;
  Clock &clock_;
  QList<ServerNode> nodes_;
  std::vector<QString> keys_;     // node key per node
  std::vector<QString> regions_;  // country code or "OTHER" per node
  std::vector<Country> countryList_;
  QHash<QString, int> countryIndex_;
  QHash<QString, NodeLatencyResult> snapshot_;
  std::vector<int> visible_;         // node indexes under the filter
  QHash<QString, int> visibleRowOf_;  // node key → row, for latency updates
  std::optional<QString> selectedRegion_;
  bool loading_ = false;
  bool refreshing_ = false;
  bool testingLatency_ = false;
  bool hasSubscription_ = true;
  std::optional<QString> errorText_;
  OperationCounter loadGeneration_;
  std::optional<QDateTime> lastUpdatedAt_;
  bool closed_ = false;
  bool answered_ = false;
  std::function<void()> closeRoute_;
  NodePickerRowModel rows_;
  NodePickerCountryModel countries_;
};

}  // namespace velloran

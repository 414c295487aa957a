#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "utils/async.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// The page routes of the signed-in shell. C++ state objects co_await the value a page was popped
// with; NavigatorStack.qml in SignedInShell.qml (the host) shows each pushed page over the shell.
//
// A page component may declare `property int routeId` (the host sets it); it leaves with
// Navigator.close(routeId, value), which takes away that page even when another lies over it.
// A push completes as soon as its page is popped, before the page's exit transition ends; it
// completes with no value when the page was popped without one or when the host went away
// (sign-out).
class Navigator : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool canPop READ canPop NOTIFY depthChanged)
  Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
  Q_PROPERTY(bool hasHost READ hasHost NOTIFY hostChanged)

 public:
  static Navigator &instance();
  static Navigator *create(QQmlEngine *, QJSEngine *);

  QCoro::Task<std::optional<QVariant>> push(QUrl source, QVariantMap properties = {});
  // Without waiting (QML callers, the test driver): the id of the pushed route.
  Q_INVOKABLE int open(const QUrl &source, const QVariantMap &properties = {});
  // The answer of a route; nullptr for an unknown id.
  std::shared_ptr<Completion<std::optional<QVariant>>> answer(int routeId) const;

  // Pops the top route with the value (none when undefined). Nothing when no route is pushed.
  Q_INVOKABLE void pop(const QVariant &value = QVariant());
  // Closes that route with the value wherever it lies; the routes above it stay. Nothing for an
  // id that is not on the stack (closed already).
  Q_INVOKABLE void close(int routeId, const QVariant &value = QVariant());

  // True while a pushed page lies above the shell.
  bool canPop() const { return !routes_.empty(); }
  int depth() const { return static_cast<int>(routes_.size()); }
  int topRouteId() const { return routes_.empty() ? -1 : routes_.back().id; }
  bool hasHost() const { return hosts_ > 0; }

  // The view that shows the routes. Detaching the last host pops every route with no value.
  Q_INVOKABLE void attachHost();
  Q_INVOKABLE void detachHost();

 Q_SIGNALS:
  void depthChanged();
  void hostChanged();
  // For the host: show the page; take it away again (it may lie under other pages).
  void pushRequested(int routeId, const QUrl &source, const QVariantMap &properties);
  void popRequested(int routeId);

 private:
  explicit Navigator(QObject *parent = nullptr);
  struct Route {
    int id;
    std::shared_ptr<Completion<std::optional<QVariant>>> answer;
  };

  std::vector<Route> routes_;
  int nextId_ = 1;
  int hosts_ = 0;
};

}  // namespace velloran

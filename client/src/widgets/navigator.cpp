/*
 * Keeps the stack of pushed pages and tells the attached host through signals which page to show
 * or take away. open() records a route and announces it; push() does the same and then awaits that
 * route's completion. pop() goes through close(), which removes the route, signals the host and
 * completes the waiting push.
 */
#include "widgets/navigator.h"

#include <QJSEngine>
#include <algorithm>

namespace velloran {

Navigator::Navigator(QObject *parent) : QObject(parent) {}

Navigator &Navigator::instance() {
  static Navigator *navigator = new Navigator();  // lives as long as the process
  return *navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *) {
  auto *navigator = &instance();
  QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
  return navigator;
}

int Navigator::open(const QUrl &source, const QVariantMap &properties) {
  // Ids count up from 1 and are not reused when a route closes, so a late close() finds nothing.
  Route route{nextId_++, std::make_shared<Completion<std::optional<QVariant>>>()};
  QVariantMap withId = properties;
  // Replaces a routeId the caller may have put in the map.
  withId.insert(QStringLiteral("routeId"), route.id);
  routes_.push_back(route);
  Q_EMIT depthChanged();
  Q_EMIT pushRequested(route.id, source, withId);
  return route.id;
}

QCoro::Task<std::optional<QVariant>> Navigator::push(QUrl source, QVariantMap properties) {
  auto result = answer(open(source, properties));
  co_return co_await *result;
}

std::shared_ptr<Completion<std::optional<QVariant>>> Navigator::answer(int routeId) const {
  for (const Route &route : routes_)
    if (route.id == routeId) return route.answer;
  return nullptr;
}

void Navigator::pop(const QVariant &value) {
  if (!routes_.empty()) close(routes_.back().id, value);
}

void Navigator::close(int routeId, const QVariant &value) {
  const auto at = std::find_if(routes_.begin(), routes_.end(), [routeId](const Route &r) { return r.id == routeId; });
  if (at == routes_.end()) return;
  // Copied because erase() destroys the element; a handler of the signals below already sees the
  // stack without this route.
  const Route route = *at;
  routes_.erase(at);
  Q_EMIT depthChanged();
  Q_EMIT popRequested(route.id);
  route.answer->complete(value.isValid() ? std::optional<QVariant>(value) : std::nullopt);
}

void Navigator::attachHost() {
  ++hosts_;
  if (hosts_ == 1) Q_EMIT hostChanged();
}

void Navigator::detachHost() {
  if (hosts_ == 0) return;
  if (--hosts_ > 0) return;
  // Nothing shows the pages any more: every waiting push ends without a value, newest first.
  while (!routes_.empty()) pop();
  Q_EMIT hostChanged();
}

}  // namespace velloran

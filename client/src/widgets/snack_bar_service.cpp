/*
 * Keeps a first-in, first-out queue whose front entry is the bar on screen; the property getters
 * read that entry. Showing appends, and a bar starts at once only if the queue was empty. Timeout,
 * action and dismissal all end in hideCurrent, which pops the front and starts the next bar.
 */
#include "widgets/snack_bar_service.h"

#include <QJSEngine>

namespace velloran {

SnackBarService::SnackBarService(Clock &clock, QObject *parent) : QObject(parent), clock_(&clock) {}

SnackBarService::~SnackBarService() {
  if (timer_) clock_->cancel(timer_);
}

SnackBarService &SnackBarService::instance() {
  static SnackBarService *service = new SnackBarService(Clock::instance());  // lives as long as the process
  return *service;
}

SnackBarService *SnackBarService::create(QQmlEngine *, QJSEngine *) {
  auto *service = &instance();
  QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
  return service;
}

int SnackBarService::show(SnackBarRequest request) {
  const int id = nextId_++;
  queue_.push_back(Entry{id, std::move(request)});
  if (queue_.size() == 1) startCurrent();
  return id;
}

int SnackBarService::showMessage(const QString &message) {
  SnackBarRequest request;
  request.message = message;
  return show(std::move(request));
}

void SnackBarService::startCurrent() {
  if (queue_.empty()) return;
  const Entry &entry = queue_.front();
  if (!entry.request.persistent) {
    const int id = entry.id;
    // The id is captured so that a timeout can only hide the bar it was set for. timer_ is zeroed
    // first, so hideCurrent does not cancel a timer that has already fired.
    timer_ = clock_->schedule(entry.request.durationMs, [this, id] {
      timer_ = 0;
      if (currentId() == id) hideCurrent(Reason::Timeout);
    });
  }
  Q_EMIT currentChanged();
}

void SnackBarService::hideCurrent(Reason reason) {
  if (queue_.empty()) return;
  if (timer_) {
    clock_->cancel(timer_);
    timer_ = 0;
  }
  // Moved out before the pop, so the id and onAction outlive the queue slot.
  const Entry entry = std::move(queue_.front());
  queue_.pop_front();
  Q_EMIT hidden(entry.id, reason);
  if (reason == Reason::Action && entry.request.onAction) entry.request.onAction();
  if (queue_.empty()) {
    Q_EMIT currentChanged();
  } else {
    startCurrent();
  }
}

void SnackBarService::triggerAction() {
  if (showing() && !actionLabel().isEmpty()) hideCurrent(Reason::Action);
}

void SnackBarService::dismiss() { hideCurrent(Reason::Dismissed); }

void SnackBarService::clear() {
  // Dropping from the back keeps waiting bars from becoming current on the way out.
  while (queue_.size() > 1) {
    const int id = queue_.back().id;
    queue_.pop_back();
    Q_EMIT hidden(id, Reason::Replaced);
  }
  hideCurrent(Reason::Dismissed);
}

}  // namespace velloran

#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "utils/async.h"

namespace velloran {

// Carries the settling of a JS thenable back to the awaiting coroutine.
class JsThenableBox : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void settle(bool succeeded, const QString &message) {
    ok = succeeded;
    error = message;
    if (done) done->complete({});
  }
  bool ok = false;
  QString error;
  std::shared_ptr<Completion<void>> done;
};

// Calls a callback a view handed over (a JS function) and, when it returns a thenable, waits
// until that settles. Not callable: nothing. A throw or a rejection fails with its text.
// engineOwner is an object of the QML engine the function belongs to.
QCoro::Task<void> callJsAndAwait(QJSValue callback, QObject *engineOwner);

}  // namespace velloran

/*
 * Bridges a JS promise to a coroutine: an adapter function hooks both outcomes to a box object,
 * whose settle() completes the awaited Completion.
 */
#include "widgets/js_thenable.h"

#include <QJSEngine>
#include <QPointer>
#include <stdexcept>

namespace velloran {

QCoro::Task<void> callJsAndAwait(QJSValue callback, QObject *engineOwner) {
  if (!callback.isCallable()) co_return;
  QJSValue result = callback.call();
  if (result.isError()) throw std::runtime_error(result.toString().toStdString());
  if (!result.isObject() || !result.property(QStringLiteral("then")).isCallable()) co_return;
  QJSEngine *engine = engineOwner ? qjsEngine(engineOwner) : nullptr;
  if (!engine) co_return;
  auto *box = new JsThenableBox;
  box->done = std::make_shared<Completion<void>>();
  auto done = box->done;
  // The box has no parent, so without this the JS garbage collector could delete it before its
  // result is read below. It is freed by deleteLater() instead, as settle() may still be on the
  // stack.
  QJSEngine::setObjectOwnership(box, QJSEngine::CppOwnership);
  QJSValue adapter = engine->evaluate(QStringLiteral(
      "(function(p, box) { p.then(function() { box.settle(true, ''); },"
      " function(e) { box.settle(false, String(e)); }); })"));
  adapter.call({result, engine->newQObject(box)});
  co_await *done;
  const bool ok = box->ok;
  const QString error = box->error;
  box->deleteLater();
  if (!ok) throw std::runtime_error(error.toStdString());
}

}  // namespace velloran

#pragma once

#include <qcoro/qcorotask.h>

#include "services/desktop/alert_service.h"
#include "services/desktop/app_update.h"

namespace velloran {

// The toolkit's plain modal dialog (UsageAlertDialog.qml) in the context item's window.
class QmlUsageAlertPresenter final : public UsageAlertPresenter {
 public:
  void show(QObject *context, const UsageAlert &alert) override;
};

// Opens the update dialog through the dialog presenter; the barrier dismisses only an optional
// update. Completes when the dialog has closed.
QCoro::Task<> showAppUpdateDialog(AppUpdateOffer offer);

// Services show dialogs and snack bars through interfaces of their own; this binds them to the
// interface's presenters (once the QML engine exists; again is harmless).
void bindServicePresenters();

}  // namespace velloran

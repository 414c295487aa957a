#pragma once

#include "widgets/qml_url.h"

class QQmlEngine;

namespace velloran {

// Makes an engine find the static `Velloran` module and its imports, and binds the interface's
// dialogs and snack bars to the services that show them. The executable (and each UI test)
// must also say Q_IMPORT_QML_PLUGIN(VelloranPlugin) once.
void prepareQmlEngine(QQmlEngine &engine);

}  // namespace velloran

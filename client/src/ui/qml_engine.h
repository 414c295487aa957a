#pragma once

#include "widgets/qml_url.h"

class QQmlEngine;

namespace velloran {

// Makes an engine find the static `Velloran` module and its imports, and binds the interface's
// dialogs and snack bars to the services that show them. In loopback-only builds, what QML loads
// over the network (images) is refused for any host outside 127.0.0.0/8. The executable (and
// each UI test) must also say Q_IMPORT_QML_PLUGIN(VelloranPlugin) once.
void prepareQmlEngine(QQmlEngine &engine);

}  // namespace velloran

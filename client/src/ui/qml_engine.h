#pragma once

#include <QUrl>

class QQmlEngine;

namespace velloran {

// Files of the `Velloran` module are loaded by resource URL (qrc:/Velloran/<path>.qml).
QUrl velloranQmlUrl(const QString &path);

// Makes an engine find the static `Velloran` module and its imports. The executable (and each
// UI test) must also say Q_IMPORT_QML_PLUGIN(VelloranPlugin) once.
void prepareQmlEngine(QQmlEngine &engine);

}  // namespace velloran

#pragma once

#include <QString>
#include <QUrl>

namespace velloran {

// Files of the `Velloran` module are loaded by resource URL (qrc:/Velloran/<path>.qml).
inline QUrl velloranQmlUrl(const QString &path) { return QUrl(QStringLiteral("qrc:/Velloran/") + path); }

}  // namespace velloran

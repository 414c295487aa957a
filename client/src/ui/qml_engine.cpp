#include "ui/qml_engine.h"

#include <QQmlEngine>

namespace velloran {

QUrl velloranQmlUrl(const QString &path) { return QUrl(QStringLiteral("qrc:/Velloran/") + path); }

void prepareQmlEngine(QQmlEngine &engine) {
  // The module's qmldir sits at qrc:/Velloran/qmldir.
  engine.addImportPath(QStringLiteral("qrc:/"));
}

}  // namespace velloran

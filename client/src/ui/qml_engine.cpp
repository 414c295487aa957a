#include "ui/qml_engine.h"

#include <QQmlEngine>

#include "widgets/service_presenters.h"

namespace velloran {

void prepareQmlEngine(QQmlEngine &engine) {
  // The module's qmldir sits at qrc:/Velloran/qmldir.
  engine.addImportPath(QStringLiteral("qrc:/"));
  bindServicePresenters();
}

}  // namespace velloran

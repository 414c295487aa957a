#include <QCoreApplication>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include "velloran_build_settings.h"

// The static `Velloran` QML module.
Q_IMPORT_QML_PLUGIN(VelloranPlugin)

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Velloran");
  QCoreApplication::setApplicationVersion(velloran::build::kAppVersion);
  QTextStream(stdout) << "Velloran " << velloran::build::kAppVersion << "\n";
  return 0;
}

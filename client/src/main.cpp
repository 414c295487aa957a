#include <QCoreApplication>
#include <QTextStream>

#include "velloran_build_settings.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Velloran");
  QCoreApplication::setApplicationVersion(velloran::build::kAppVersion);
  QTextStream(stdout) << "Velloran " << velloran::build::kAppVersion << "\n";
  return 0;
}

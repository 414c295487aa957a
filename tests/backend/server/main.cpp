/*
 * Runs the test back end on loopback as its own process: options, then fixtures, then the socket,
 * then the event loop. Bad options exit with 2, a failed load or listen with 1.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>

#include "backend.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({"port", "Port on 127.0.0.1 (0: any free port).", "N", "0"});
  parser.addOption({"fixtures", "Folder with routes.json and the fixture files.", "DIR"});
  parser.process(app);

  bool ok = false;
  const uint port = parser.value("port").toUInt(&ok);
  // The range check must come before the cast to quint16, where 65536 would wrap to 0 and ask for
  // any free port.
  if (!ok || port > 65535 || !parser.isSet("fixtures")) {
    std::fprintf(stderr, "usage: velloran-test-backend --port N --fixtures DIR\n");
    return 2;
  }
  velloran::testbackend::Backend backend(parser.value("fixtures"));
  QString error;
  if (!backend.load(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const quint16 bound = backend.listen(QHostAddress::LocalHost, quint16(port));
  if (bound == 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("listening on %u\n", unsigned(bound));
  // Into a pipe stdout is block-buffered, so without the flush a parent waiting for the port would
  // see nothing while exec runs.
  std::fflush(stdout);
  return app.exec();
}

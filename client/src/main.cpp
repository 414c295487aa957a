#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "app/deep_link_receiver.h"
#include "ui/app_startup.h"
#include "ui/main_window.h"
#include "velloran_build_settings.h"
#ifdef VELLORAN_TEST_DRIVER
#include "test_driver.h"
#endif

// The static `Velloran` QML module.
Q_IMPORT_QML_PLUGIN(VelloranPlugin)

namespace {

// VELLORAN_GRAB_WINDOW=<file.png>: saves what the main window shows 2 s after start-up, or
// VELLORAN_GRAB_DELAY_MS after it (screenshots of a headless run).
void grabWindowLater(velloran::MainWindowHandle &window) {
  const QString path = qEnvironmentVariable("VELLORAN_GRAB_WINDOW");
  if (path.isEmpty()) return;
  bool ok = false;
  const int delayMs = qEnvironmentVariableIntValue("VELLORAN_GRAB_DELAY_MS", &ok);
  QTimer::singleShot(ok && delayMs >= 0 ? delayMs : 2000, [&window, path] {
    QQuickWindow *target = window.window();
    const bool saved = target && target->grabWindow().save(path);
    qInfo().noquote() << (saved ? "[Main] Window saved to " : "[Main] Window could not be saved to ") + path;
  });
}

}  // namespace

int main(int argc, char **argv) {
  velloran::prepareWindowSurfaces();
  velloran::VelloranApplication app(argc, argv);
  QCoreApplication::setApplicationName("Velloran");
  QCoreApplication::setApplicationVersion(velloran::build::kAppVersion);
  // The window hides to the tray; only a quit ends the process.
  QApplication::setQuitOnLastWindowClosed(false);

  // A login link opened while a client runs goes to that client (Linux: the .desktop handler
  // starts us with the link); the running client brings its window forward.
  auto &links = velloran::DeepLinkReceiver::instance();
  const QString link = velloran::DeepLinkReceiver::linkFromArguments(QCoreApplication::arguments());
  const QString linkServer = QStringLiteral("velloran-links-") + qEnvironmentVariable("USER");
  if (!links.listen(linkServer) && !link.isEmpty() &&
      velloran::DeepLinkReceiver::forwardToRunningInstance(linkServer, link)) {
    return 0;
  }
  links.setInitialLink(link);

  QQmlApplicationEngine engine;
  velloran::MainWindowHandle window;
#ifdef VELLORAN_TEST_DRIVER
  velloran::TestDriver::startFromEnvironment([&window] { return window.window(); }, &app);
#endif
  // Runs up to its first wait here; the rest runs on the event loop.
  [](QQmlApplicationEngine &engine, velloran::MainWindowHandle &window) -> QCoro::Task<> {
    const bool started = co_await velloran::startClient(engine, window);
    if (started) grabWindowLater(window);
  }(engine, window);
  return app.exec();
}

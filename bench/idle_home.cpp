// The idle home page's cost: the page over the shell's background in a 1000 × 720 window, left
// alone for a while, then the process's CPU time (all threads, render threads included) over a
// measuring window. Run it under a real X server (xvfb-run) to get the GL path the app uses;
// scripts/measure-idle-home builds and runs it for both idle states.
//
//   velloran-idle-home [--state disconnected|connected|connecting|disconnecting|error]
//                      [--theme dark|light] [--settle ms] [--window ms]
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <sys/resource.h>

#include "l10n/localization_scope.h"
#include "screens/home/home_dashboard_state.h"
#include "theme/theme_controller.h"
#include "ui/qml_engine.h"

Q_IMPORT_QML_PLUGIN(VelloranPlugin)

using namespace velloran;

namespace {
const char kScene[] = R"(
import QtQuick
import Velloran
Item {
    property alias home: page
    AnimatedMeshBackground { anchors.fill: parent }
    HomeDashboard { id: page; anchors.fill: parent }
}
)";
// The same page where the signed-in shell puts it: right of the sidebar, below the window strip.
const char kShellScene[] = R"(
import QtQuick
import Velloran
Row {
    property alias home: page
    DesktopNav { height: parent.height; selectedIndex: 0 }
    Item {
        width: parent.width - 224
        height: parent.height
        AnimatedMeshBackground { anchors.fill: parent }
        DesktopWindowCloseButton { anchors.right: parent.right; y: 16; anchors.rightMargin: 24; tone: DesktopWindowControlTone.Dark }
        HomeDashboard { id: page; anchors.fill: parent; anchors.topMargin: 60 }
    }
}
)";

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // every thread of the process
  auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop (sleeping when idle) for a while.
void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser args;
  args.addHelpOption();
  args.addOption({"state", "disconnected, connecting, connected, disconnecting or error", "state", "disconnected"});
  args.addOption({"theme", "dark or light", "theme", "dark"});
  args.addOption({"settle", "milliseconds before measuring", "ms", "3000"});
  args.addOption({"window", "milliseconds measured", "ms", "10000"});
  args.addOption({"shell", "the page beside the sidebar, as the signed-in shell shows it"});
  args.addOption({"hide", "objectNames of items to hide, comma-separated (to find what costs)", "names"});
  args.process(app);
  const QStringList states{"disconnected", "connecting", "connected", "disconnecting", "error"};
  const int state = int(states.indexOf(args.value("state")));
  if (state < 0) {
    fprintf(stderr, "unknown state %s\n", qPrintable(args.value("state")));
    return 2;
  }

  // Nothing reaches a back end: no notices.
  HomeNoticeSources quiet;
  quiet.fetchNotices = [](bool) -> QCoro::Task<Json> { co_return Json::array(); };
  quiet.lastReadId = []() -> QCoro::Task<qint64> { co_return 0; };
  quiet.markRead = [](Notice) -> QCoro::Task<qint64> { co_return 0; };
  HomeNoticeSources::setDefaults(quiet);
  ThemeController::instance().setMode(args.value("theme"));
  ThemeController::instance().finishCrossFade();
  LocalizationScope::instance().setLocale("en");

  QQmlEngine engine;
  prepareQmlEngine(engine);
  QQmlComponent component(&engine);
  component.setData(args.isSet("shell") ? kShellScene : kScene, QUrl("qrc:/idle_home.qml"));
  auto *root = qobject_cast<QQuickItem *>(component.create());
  if (!root) {
    fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto *page = root->property("home").value<QQuickItem *>();
  page->setProperty("connectionState", state);
  page->setProperty("isConnected", state == 2);
  page->setProperty("nodeName", state == 2 ? QVariant(QStringLiteral("Tokyo 01")) : QVariant());
  page->setProperty("latencyMs", state == 2 ? QVariant(48) : QVariant());
  page->setProperty("inviteCashbackRate", 20);

  for (const QString &name : args.value("hide").split(',', Qt::SkipEmptyParts)) {
    const auto found = root->findChildren<QQuickItem *>(name);
    if (found.isEmpty()) fprintf(stderr, "no item %s\n", qPrintable(name));
    for (QQuickItem *item : found) item->setVisible(false);
  }

  QQuickWindow window;
  window.resize(1000, 720);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1000, 720));
  int frames = 0;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
  window.show();

  wait(args.value("settle").toInt());
  const int windowMs = args.value("window").toInt();
  const int framesBefore = frames;
  const double before = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  wait(windowMs);
  const double cpu = cpuSeconds() - before;
  const double elapsed = double(wall.elapsed()) / 1000;
  const int counted = frames - framesBefore;
  printf("idle home%s, %s, %s: %.2f s CPU over %.2f s (%.2f s per 10 s), %d frames (%.1f fps, %.1f ms CPU a frame)\n",
         args.isSet("shell") ? " in the shell frame" : "", qPrintable(args.value("state")), qPrintable(args.value("theme")), cpu, elapsed, cpu * 10 / elapsed, counted,
         counted / elapsed, counted > 0 ? cpu * 1000 / counted : 0.0);
  delete root;
  return 0;
}

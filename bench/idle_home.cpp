// What the idle home page costs, against a peer, in one run. Each sample is a window of
// 1000 × 720 left alone for a while (--settle), then the process's CPU time (all threads,
// render threads and Mesa's rasteriser included) and the frames it swapped over --window ms.
// Run it under a real X server (xvfb-run) to get the GL path the app uses;
// scripts/measure-idle-home builds and runs it.
//
//   velloran-idle-home [--run home|sheet|minimised|still|shots] [--out dir] [--reference dir]
//                      [--state disconnected|connected|...]
//                      [--theme dark|light] [--scene shell|page] [--rounds n] [--nodes n] [--floor]
//                      [--settle ms] [--window ms] [--hide names] [--still-layer on|off|both]
//
// Runs (samples alternate --rounds times, so the machine's load falls on both sides alike):
//   home       the peer (one rotating square in a window of the same size), then the home
//              page; reports home ÷ peer. --floor adds the square over the shell's background
//              (the least any page over it costs) between them; --still-layer both adds the
//              home page with the shell drawn directly (no still layer) before each home sample.
//   sheet      the shell's home page, then the same shell with the node picker open over it;
//              reports sheet ÷ home.
//   minimised  the home page shown, minimised, then hidden: frames and CPU per 10 s of each.
//   still      reduced motion, every connection state in turn: frames per 10 s of each.
//   shots      pictures of every state and the open picker in both themes, the motion held at
//              one instant, saved to --out; with --reference, each is compared with the
//              picture of the same name there (to check a change keeps every pixel).
// Scenes: "shell" is the signed-in shell with its sidebar (collaborators that stay in the
// process); "page" is the page alone over the shell's background.
#include <QCommandLineParser>
#include <QCursor>
#include <QScreen>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>

#include "bench_support.h"
#include "home_fakes.h"
#include "l10n/localization_scope.h"
#include "quiet_shell.h"
#include "screens/home/connection_motion.h"
#include "screens/home/home_dashboard_state.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui/main_window.h"
#include "ui/qml_engine.h"

Q_IMPORT_QML_PLUGIN(VelloranPlugin)

using namespace velloran;
using bench::wait;
using bench::waitUntil;

namespace {

#define VELLORAN_ROTATING_SQUARE \
  "Rectangle { anchors.centerIn: parent; width: 120; height: 120; color: \"#3d8bfd\"\n" \
  "  NumberAnimation on rotation { from: 0; to: 360; duration: 12800; loops: Animation.Infinite } }\n"
const char kPeerScene[] = "import QtQuick\nItem {\n" VELLORAN_ROTATING_SQUARE "}\n";
// The least any page over the shell's background costs: the peer's square over it.
const char kFloorScene[] = "import QtQuick\nimport Velloran\nAnimatedMeshBackground {\n" VELLORAN_ROTATING_SQUARE "}\n";
const char kPageScene[] = R"(
import QtQuick
import Velloran
Item {
    AnimatedMeshBackground { anchors.fill: parent }
    HomeDashboard { anchors.fill: parent }
}
)";
const char kShellScene[] = R"(
import QtQuick
import Velloran
RootShell {}
)";

const QStringList kStates{"disconnected", "connecting", "connected", "disconnecting", "error"};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // every thread of the process
  auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Sample {
  double cpu = 0;
  double seconds = 0;
  int frames = 0;
  Sample &operator+=(const Sample &o) {
    cpu += o.cpu;
    seconds += o.seconds;
    frames += o.frames;
    return *this;
  }
  double cpuPer10s() const { return seconds > 0 ? cpu * 10 / seconds : 0; }
  double framesPer10s() const { return seconds > 0 ? frames * 10 / seconds : 0; }
};

// One window with one scene, counting the frames it swaps.
class Stage {
 public:
  Stage(QQmlEngine &engine, const char *scene, const QVariantMap &properties = {}) {
    QQmlComponent component(&engine);
    component.setData(scene, QUrl("qrc:/idle_home.qml"));
    root_.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
    if (!root_) {
      fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      ::exit(1);
    }
    window_.resize(1000, 720);
    root_->setParentItem(window_.contentItem());
    root_->setSize(QSizeF(1000, 720));
    QObject::connect(&window_, &QQuickWindow::frameSwapped, &window_, [this] { ++frames_; }, Qt::DirectConnection);
    window_.show();
    // The pointer starts at the screen's centre, over the window: move it off, so nothing hovers.
    const QRect screen = window_.screen()->geometry();
    QCursor::setPos(window_.screen(), screen.bottomRight());
  }
  ~Stage() {
    window_.hide();
    root_.reset();
  }

  QQuickWindow &window() { return window_; }
  QQuickItem *root() const { return root_.get(); }
  // Through the item tree: items that repeaters and loaders make are not QObject children.
  QQuickItem *find(const QString &name) const {
    const QList<QQuickItem *> all = findAll(name);
    return all.isEmpty() ? nullptr : all.first();
  }
  QList<QQuickItem *> findAll(const QString &name) const {
    QList<QQuickItem *> found;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
      if (item->objectName() == name) found << item;
      for (QQuickItem *child : item->childItems()) walk(child);
    };
    walk(root_.get());
    return found;
  }

  Sample measure(int settleMs, int windowMs) {
    wait(settleMs);
    const int framesBefore = frames_;
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wait(windowMs);
    return {cpuSeconds() - before, double(wall.elapsed()) / 1000, frames_ - framesBefore};
  }

 private:
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
  std::atomic<int> frames_{0};
};

void print(const char *what, const Sample &s) {
  printf("  %-34s %6.2f s CPU over %5.2f s = %6.2f s per 10 s, %5d frames (%5.1f fps, %5.1f ms CPU a frame)\n", what,
         s.cpu, s.seconds, s.cpuPer10s(), s.frames, s.frames / s.seconds, s.frames > 0 ? s.cpu * 1000 / s.frames : 0.0);
  fflush(stdout);
}

// The home page in a state: its inputs set directly (the shell's own status is disconnected or
// connected, so the other states are shown by overriding what it passes).
void applyState(QQuickItem *page, int state) {
  page->setProperty("connectionState", state);
  page->setProperty("isConnected", state == 2);
  page->setProperty("isBusy", state == 1 || state == 3);
  page->setProperty("nodeName", state == 2 ? QVariant(QStringLiteral("JP Tokyo 1")) : QVariant());
  page->setProperty("latencyMs", state == 2 ? QVariant(48) : QVariant());
  page->setProperty("inviteCashbackRate", 20);
}

struct Options {
  QString scene;
  int state = 0;
  int settleMs = 3000;
  int windowMs = 10000;
  int rounds = 2;
  int nodes = 2;
  QStringList hide;
  QString out;
  QString reference;
  QString only;
  bool floor = false;
  // The shell's still layer (its scaffold in one opaque texture while the home page shows).
  bool stillLayer = true;
  bool bothLayers = false;
};

// The home page of the chosen scene, built and in its state.
class HomeStage {
 public:
  HomeStage(QQmlEngine &engine, const Options &o) {
    if (o.scene == "shell") {
      shell_ = std::make_unique<bench::QuietShell>(o.nodes, o.state == 2);
      stage_ = std::make_unique<Stage>(engine, kShellScene, QVariantMap{{"shell", QVariant::fromValue(shell_->state.get())}});
      shell_->state->start();
      if (!waitUntil([this] { return !shell_->state->initialising() && stage_->find("home-dashboard"); }, 10000)) {
        fprintf(stderr, "the shell did not come up\n");
        ::exit(1);
      }
    } else {
      stage_ = std::make_unique<Stage>(engine, kPageScene);
    }
    page_ = stage_->find("home-dashboard");
    if (o.scene != "shell" || (o.state != 0 && o.state != 2)) applyState(page_, o.state);
    if (!o.stillLayer) stage_->root()->setProperty("stillLayerAllowed", false);
    for (QString name : o.hide) {
      // name^n: the item's n-th ancestor (the layer around a panel, say).
      int up = 0;
      if (const auto caret = name.indexOf('^'); caret > 0) {
        up = name.mid(caret + 1).toInt();
        name = name.left(caret);
      }
      const auto found = stage_->findAll(name);
      if (found.isEmpty()) fprintf(stderr, "no item %s\n", qPrintable(name));
      for (QQuickItem *item : found) {
        for (int i = 0; i < up && item->parentItem(); ++i) item = item->parentItem();
        item->setVisible(false);
      }
    }
  }

  Stage &stage() { return *stage_; }
  QQuickItem *page() const { return page_; }
  RootShellState *shell() const { return shell_ ? shell_->state.get() : nullptr; }

 private:
  std::unique_ptr<bench::QuietShell> shell_;
  std::unique_ptr<Stage> stage_;
  QQuickItem *page_ = nullptr;
};

int runHome(QQmlEngine &engine, const Options &o) {
  Sample peer, floor, home, direct;
  for (int round = 0; round < o.rounds; ++round) {
    if (o.only != "home") {
      Stage stage(engine, kPeerScene);
      const Sample s = stage.measure(o.settleMs, o.windowMs);
      print("peer (one rotating square)", s);
      peer += s;
    }
    if (o.floor) {
      Stage stage(engine, kFloorScene);
      const Sample s = stage.measure(o.settleMs, o.windowMs);
      print("the square over the background", s);
      floor += s;
    }
    if (o.only != "peer" && o.bothLayers) {
      Options without = o;
      without.stillLayer = false;
      HomeStage stage(engine, without);
      const Sample s = stage.stage().measure(o.settleMs, o.windowMs);
      print("home, shell drawn directly", s);
      direct += s;
    }
    if (o.only != "peer") {
      HomeStage stage(engine, o);
      const Sample s = stage.stage().measure(o.settleMs, o.windowMs);
      print(o.stillLayer ? "home" : "home, shell drawn directly", s);
      home += s;
    }
  }
  if (peer.cpu > 0 && direct.seconds > 0)
    printf("home, shell drawn directly ÷ peer = %.2f (CPU)\n", direct.cpu / peer.cpu);
  if (peer.cpu > 0 && home.seconds > 0)
    printf("home ÷ peer = %.2f (CPU); frames %.0f ÷ %.0f per 10 s\n", home.cpu / peer.cpu, home.framesPer10s(),
           peer.framesPer10s());
  if (floor.cpu > 0)
    printf("square over the background ÷ peer = %.2f; home ÷ square over the background = %.2f\n", floor.cpu / peer.cpu,
           home.cpu / floor.cpu);
  return 0;
}

int runSheet(QQmlEngine &engine, Options o) {
  if (o.scene != "shell") {
    fprintf(stderr, "the sheet run needs the shell scene\n");
    return 2;
  }
  HomeStage home(engine, o);
  RootShellState *shell = home.shell();
  Sample closed, open;
  for (int round = 0; round < o.rounds; ++round) {
    const Sample c = home.stage().measure(o.settleMs, o.windowMs);
    print("home, picker closed", c);
    closed += c;
    shell->requestNodePicker();
    const bool shown = waitUntil([&] {
      auto *sheet = home.stage().find("node-picker-sheet");
      return sheet && sheet->isVisible() && sheet->height() > 200 && !shell->pickerSheet()->busy();
    }, 10000);
    if (!shown) {
      fprintf(stderr, "the picker did not open\n");
      return 1;
    }
    const Sample s = home.stage().measure(o.settleMs, o.windowMs);
    print("home, picker open", s);
    open += s;
    Q_EMIT shell->pickerCloseRequested();
    if (!waitUntil([&] { return !shell->pickerOpen(); }, 10000)) {
      fprintf(stderr, "the picker did not close\n");
      return 1;
    }
  }
  printf("sheet ÷ home = %.2f (CPU); frames %.0f ÷ %.0f per 10 s\n", closed.cpu > 0 ? open.cpu / closed.cpu : 0.0,
         open.framesPer10s(), closed.framesPer10s());
  return 0;
}

int runMinimised(QQmlEngine &engine, const Options &o) {
  HomeStage home(engine, o);
  QQuickWindow &window = home.stage().window();
  const Sample shown = home.stage().measure(o.settleMs, o.windowMs);
  print("home shown", shown);
  window.showMinimized();
  const Sample minimised = home.stage().measure(o.settleMs, o.windowMs);
  print(window.visibility() == QWindow::Minimized ? "home minimised" : "home minimised (not reported)", minimised);
  window.showNormal();
  wait(o.settleMs);
  window.hide();
  const Sample hidden = home.stage().measure(o.settleMs, o.windowMs);
  print("home hidden", hidden);
  printf("frames per 10 s: minimised %.0f, hidden %.0f (shown %.0f)\n", minimised.framesPer10s(),
         hidden.framesPer10s(), shown.framesPer10s());
  return 0;
}

int runStill(QQmlEngine &engine, Options o) {
  UiEnvironment::instance().setReduceMotion(true);
  QStringList counts;
  for (int state = 0; state < kStates.size(); ++state) {
    o.state = state;
    HomeStage home(engine, o);
    const Sample s = home.stage().measure(o.settleMs, o.windowMs);
    print(qPrintable("reduced motion, " + kStates[state]), s);
    counts << QStringLiteral("%1 %2").arg(kStates[state]).arg(s.framesPer10s(), 0, 'f', 0);
  }
  printf("frames per 10 s under reduced motion: %s\n", qPrintable(counts.join(", ")));
  return 0;
}

// Holds the button's clocks at one instant, so pictures taken at different times match.
void holdMotion(QQuickItem *page) {
  for (auto *motion : page->findChildren<ConnectionButtonMotion *>()) {
    motion->setClockRunning(false);
    motion->motionAnimation()->setCurrentTime(3000);
    motion->effectAnimation()->setCurrentTime(1000);
  }
}

// The largest channel difference and the number of pixels that differ at all; a mask of them
// goes to maskPath.
QString difference(const QImage &a, const QImage &b, const QString &maskPath) {
  if (a.size() != b.size()) return QStringLiteral("sizes differ");
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  qint64 pixels = 0;
  QRect box;
  QImage mask(x.size(), QImage::Format_ARGB32);
  mask.fill(Qt::black);
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      if (p[col] == q[col]) continue;
      ++pixels;
      box |= QRect(col, row, 1, 1);
      mask.setPixel(col, row, qRgb(255, 0, 0));
      worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                        std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
  }
  if (pixels > 0) mask.save(maskPath);
  return pixels == 0 ? QStringLiteral("identical")
                     : QStringLiteral("%1 pixels differ, by at most %2, within %3,%4 %5×%6")
                           .arg(pixels).arg(worst).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

int runShots(QQmlEngine &engine, Options o) {
  if (o.out.isEmpty() || o.scene != "shell") {
    fprintf(stderr, "the shots need --out and the shell scene\n");
    return 2;
  }
  QDir().mkpath(o.out);
  int failures = 0;
  const auto shoot = [&](QQuickWindow &window, const QString &name) {
    wait(600);
    const QImage image = window.grabWindow();
    const QString path = o.out + '/' + name + ".png";
    if (!image.save(path)) ++failures;
    QString verdict;
    if (!o.reference.isEmpty()) {
      const QImage before(o.reference + '/' + name + ".png");
      verdict = before.isNull() ? QStringLiteral("no reference") : difference(before, image, o.out + '/' + name + "-differs.png");
    }
    printf("  %-28s %s\n", qPrintable(name), qPrintable(verdict));
    fflush(stdout);
  };
  for (const QString theme : {"light", "dark"}) {
    ThemeController::instance().setMode(theme);
    ThemeController::instance().finishCrossFade();
    for (int state = 0; state < kStates.size(); ++state) {
      o.state = state;
      HomeStage home(engine, o);
      applyState(home.page(), state);
      wait(o.settleMs);
      holdMotion(home.page());
      shoot(home.stage().window(), theme + "-" + kStates[state]);
      if (state != 0) continue;
      home.shell()->requestNodePicker();
      waitUntil([&] { return home.stage().find("node-picker-sheet") && !home.shell()->pickerSheet()->busy(); }, 10000);
      wait(o.settleMs);
      shoot(home.stage().window(), theme + "-picker");
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // The client's own surfaces for every window of the run, the peer's included.
  prepareWindowSurfaces();
  QGuiApplication app(argc, argv);
  QCommandLineParser args;
  args.addHelpOption();
  args.addOption({"run", "home, sheet, minimised or still", "run", "home"});
  args.addOption({"state", "disconnected, connecting, connected, disconnecting or error", "state", "disconnected"});
  args.addOption({"theme", "dark or light", "theme", "dark"});
  args.addOption({"scene", "shell (the signed-in shell) or page (the page alone)", "scene", "shell"});
  args.addOption({"settle", "milliseconds before each measuring window", "ms", "3000"});
  args.addOption({"window", "milliseconds measured per sample", "ms", "10000"});
  args.addOption({"rounds", "samples of each side", "n", "2"});
  args.addOption({"nodes", "nodes the picker lists (shell scene)", "n", "2"});
  args.addOption({"hide", "objectNames of items to hide, comma-separated (to find what costs); name^n hides the item's n-th ancestor", "names"});
  args.addOption({"floor", "home run: also the square over the shell's background"});
  args.addOption({"only", "home run: measure only the peer or only the home page (to profile one)", "side"});
  args.addOption({"still-layer", "shell scene: on (the shell's still layer), off, or both (home run: each in turn)",
                  "mode", "on"});
  args.addOption({"out", "folder for the shots", "dir"});
  args.addOption({"reference", "folder of earlier shots to compare with", "dir"});
  args.process(app);

  Options o;
  o.scene = args.value("scene");
  o.state = int(kStates.indexOf(args.value("state")));
  o.settleMs = args.value("settle").toInt();
  o.windowMs = args.value("window").toInt();
  o.rounds = std::max(1, args.value("rounds").toInt());
  o.nodes = std::max(0, args.value("nodes").toInt());
  o.hide = args.value("hide").split(',', Qt::SkipEmptyParts);
  o.only = args.value("only");
  o.floor = args.isSet("floor");
  o.stillLayer = args.value("still-layer") != "off";
  o.bothLayers = args.value("still-layer") == "both";
  o.out = args.value("out");
  o.reference = args.value("reference");
  if (o.state < 0 || (o.scene != "shell" && o.scene != "page")) {
    fprintf(stderr, "unknown state or scene\n");
    return 2;
  }

  // Nothing reaches a back end: no notices.
  HomeNoticeSources::setDefaults(test::quietNoticeSources());
  ThemeController::instance().setMode(args.value("theme"));
  ThemeController::instance().finishCrossFade();
  LocalizationScope::instance().setLocale("en");

  QQmlEngine engine;
  prepareQmlEngine(engine);
  printf("idle %s, %s, %s scene, %d × %d ms after %d ms\n", qPrintable(args.value("run")),
         qPrintable(args.value("state")), qPrintable(o.scene), o.rounds, o.windowMs, o.settleMs);
  const QString run = args.value("run");
  if (run == "home") return runHome(engine, o);
  if (run == "sheet") return runSheet(engine, o);
  if (run == "minimised") return runMinimised(engine, o);
  if (run == "still") return runStill(engine, o);
  if (run == "shots") return runShots(engine, o);
  fprintf(stderr, "unknown run %s\n", qPrintable(run));
  return 2;
}

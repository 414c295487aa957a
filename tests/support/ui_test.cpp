/*
 * Shows QML in a real window and lets a test search it, send input to it and read the warnings it
 * caused. Both load functions end in finish(), which builds the object, settles who owns it and
 * waits until the window is exposed. The messages are kept in globals because Qt has one message
 * handler per process; live scenes therefore share one list.
 */
#include "ui_test.h"

#include <QMutex>
#include <QQmlContext>
#include <QTest>

#include "l10n/localization_scope.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui/qml_engine.h"

namespace velloran::test {

namespace {
QMutex gLock;
QStringList gMessages;
QtMessageHandler gPrevious = nullptr;
int gScenes = 0;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  // Keeps warnings and anything more severe; debug and info messages are only passed on.
  if (type != QtDebugMsg && type != QtInfoMsg) {
    QMutexLocker lock(&gLock);
    gMessages << message;
  }
  // Called after the lock's scope has ended, so gLock is not held while the previous handler runs.
  if (gPrevious) gPrevious(type, context, message);
}
}  // namespace

QmlScene::QmlScene() : engine_(std::make_unique<QQmlEngine>()) {
  {
    QMutexLocker lock(&gLock);
    // Only the first live scene installs the handler. Doing it again would make collect its own
    // predecessor and have it call itself without end.
    if (gScenes++ == 0) gPrevious = qInstallMessageHandler(collect);
    // Each new scene starts with an empty list, which also drops what another live scene had
    // gathered.
    gMessages.clear();
  }
  prepareQmlEngine(*engine_);
}

QmlScene::~QmlScene() {
  // The window goes first because its QML objects still need their engine while they are
  // destroyed.
  window_.reset();
  engine_.reset();
  QMutexLocker lock(&gLock);
  if (--gScenes == 0) qInstallMessageHandler(gPrevious);
}

bool QmlScene::load(const QByteArray &qml, QSize size) {
  QQmlComponent component(engine_.get());
  // The address is where relative URLs in the text are resolved from.
  component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
  return finish(component, size);
}

bool QmlScene::loadUrl(const QUrl &url, QSize size) {
  QQmlComponent component(engine_.get(), url);
  return finish(component, size);
}

bool QmlScene::finish(QQmlComponent &component, QSize size) {
  if (component.isError()) {
    errors_ = component.errorString();
    return false;
  }
  QObject *object = component.create();
  if (!object) {
    errors_ = component.errorString();
    return false;
  }
  if (auto *window = qobject_cast<QQuickWindow *>(object)) {
    window_.reset(window);
    root_ = window->contentItem();
  } else {
    window_ = std::make_unique<QQuickWindow>();
    root_ = qobject_cast<QQuickItem *>(object);
    if (!root_) {
      // Nothing owns a non-visual root such as a QtObject yet, so it is deleted here.
      delete object;
      errors_ = QStringLiteral("the scene's root is not an item");
      return false;
    }
    root_->setParentItem(window_->contentItem());
    // setParentItem only places the item in the scene; this QObject parent makes the window delete
    // it.
    root_->setParent(window_.get());
    root_->setSize(size);
  }
  window_->resize(size);
  window_->show();
  window_->requestActivate();
  if (!QTest::qWaitForWindowExposed(window_.get())) {
    errors_ = QStringLiteral("window not exposed");
    return false;
  }
  return true;
}

QObject *QmlScene::find(const QString &objectName) const {
  if (!window_) return nullptr;
  if (window_->contentItem()->objectName() == objectName) return window_->contentItem();
  // Items reparented visually (list properties) are found through the item tree too.
  std::function<QObject *(QQuickItem *)> walk = [&](QQuickItem *item) -> QObject * {
    if (item->objectName() == objectName) return item;
    for (QQuickItem *child : item->childItems())
      if (QObject *hit = walk(child)) return hit;
    return nullptr;
  };
  // Depth first, so with duplicate names the first match in child order wins. The QObject search
  // below then covers objects that are not items, such as timers.
  if (QObject *hit = walk(window_->contentItem())) return hit;
  return window_->findChild<QObject *>(objectName);
}

QStringList QmlScene::warnings() const {
  QMutexLocker lock(&gLock);
  return gMessages;
}

bool QmlScene::savePng(const QString &path) {
  if (!window_) return false;
  const QImage image = window_->grabWindow();
  return !image.isNull() && image.save(path);
}

QList<QQuickItem *> allItems(QQuickItem *root) {
  QList<QQuickItem *> out{root};
  // The list grows while it is walked, so the size is read anew on each pass. A root with children
  // A and B, where A holds C, gives root, A, B, C.
  for (qsizetype i = 0; i < out.size(); ++i) out.append(out[i]->childItems());
  return out;
}

void sendKey(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
}

void clickItem(QQuickItem *item) {
  // Mapping the centre to the scene takes the item's position, scale and rotation into account.
  // The item must already be in a window.
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  clickAt(item->window(), centre);
}

void clickAt(QQuickWindow *window, QPointF point) {
  // Mouse events take whole pixels, so a centre at 12.5 is rounded to 13.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

void resetInterfaceState() {
  // These singletons outlive a scene, so without this a locale or theme set by one test would
  // carry over into the next.
  UiEnvironment::instance().reset();
  UiEnvironment::instance().setReduceMotion(true);
  ThemeController::instance().setMode(QStringLiteral("dark"));
  ThemeController::instance().finishCrossFade();
  LocalizationScope::instance().setLocale(QStringLiteral("en"));
}

}  // namespace velloran::test

#pragma once

// Shared pieces of the QML component tests. Include in exactly one file per test program:
// it imports the static `Velloran` QML module.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(VelloranPlugin)

namespace velloran::test {

// One window with a QML scene, and every warning the engine or Qt printed meanwhile.
class QmlScene {
 public:
  QmlScene();
  ~QmlScene();

  // Builds the scene from QML text (imports included by the caller) inside a window of the
  // given size; false (and errors()) when it does not load.
  bool load(const QByteArray &qml, QSize size = {1000, 720});
  bool loadUrl(const QUrl &url, QSize size = {1000, 720});

  QQmlEngine &engine() { return *engine_; }
  QQuickWindow *window() const { return window_.get(); }
  QQuickItem *root() const { return root_; }
  // Finds an item or object by objectName anywhere under the window.
  QObject *find(const QString &objectName) const;
  template <typename T>
  T *find(const QString &objectName) const { return qobject_cast<T *>(find(objectName)); }

  QStringList warnings() const;
  QString errors() const { return errors_; }
  // Renders the window (grabs it) and saves a PNG; false when nothing could be grabbed.
  bool savePng(const QString &path);

 private:
  bool finish(QQmlComponent &component, QSize size);

  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem *root_ = nullptr;
  QString errors_;
};

// Every item under root, root first (the item tree, where Repeaters and Loaders put theirs).
QList<QQuickItem *> allItems(QQuickItem *root);

// A test's starting point: the default environment with reduced motion, the dark theme with
// its cross-fade finished, English.
void resetInterfaceState();

// Presses and releases a key on the window's focus item.
void sendKey(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Clicks the centre of an item (or a point in window coordinates).
void clickItem(QQuickItem *item);
void clickAt(QQuickWindow *window, QPointF point);

}  // namespace velloran::test

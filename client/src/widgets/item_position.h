#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velloran {

// Where one item's origin lies in another item's coordinates, kept current while either one or
// any of their ancestors moves or is reparented: an item drawn elsewhere in the tree follows
// its place holder through scrolling and layout changes.
class ItemPosition : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY inputsChanged)
  Q_PROPERTY(QQuickItem *relativeTo READ relativeTo WRITE setRelativeTo NOTIFY inputsChanged)
  Q_PROPERTY(double x READ x NOTIFY positionChanged)
  Q_PROPERTY(double y READ y NOTIFY positionChanged)
 public:
  explicit ItemPosition(QObject *parent = nullptr) : QObject(parent) {}

  QQuickItem *item() const { return item_; }
  void setItem(QQuickItem *item);
  QQuickItem *relativeTo() const { return relativeTo_; }
  void setRelativeTo(QQuickItem *item);
  double x() const { return position_.x(); }
  double y() const { return position_.y(); }

 Q_SIGNALS:
  void inputsChanged();
  void positionChanged();

 private:
  void rewire();
  void recompute();

  QPointer<QQuickItem> item_;
  QPointer<QQuickItem> relativeTo_;
  QList<QMetaObject::Connection> watches_;
  QPointF position_;
};

}  // namespace velloran

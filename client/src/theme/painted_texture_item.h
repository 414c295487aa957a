#pragma once

#include <QQuickItem>

class QPainter;

namespace velloran {

// An item drawn with QPainter into an image that becomes its texture; the image is dropped
// once the texture holds it. QQuickPaintedItem keeps its image beside the texture for partial
// repaints we never make, and under a software GL every texture lives in main memory too, so a
// still picture cost two copies. Repaints only after update(), a new size or device pixel ratio,
// or a rebuilt scene graph; painted in item coordinates like QQuickPaintedItem, on the render
// thread while the GUI thread waits. A picture that changes every frame stays a
// QQuickPaintedItem, which uploads into the texture it has.
class PaintedTextureItem : public QQuickItem {
  Q_OBJECT
 public:
  explicit PaintedTextureItem(QQuickItem *parent = nullptr);

  virtual void paint(QPainter *painter) = 0;
  // Marks the picture stale and schedules a repaint (hides QQuickItem::update on purpose).
  void update();
  // An opaque picture is painted without an alpha channel and drawn without blending.
  bool opaquePainting() const { return opaque_; }
  void setOpaquePainting(bool opaque);

 protected:
  QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
  void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData &value) override;
  void releaseResources() override;

 private:
  bool stale_ = true;
  bool opaque_ = false;
};

}  // namespace velloran

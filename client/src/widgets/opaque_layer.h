#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velloran {

// A layer effect (`layer.effect: OpaqueLayerEffect {}`) that draws the layer's texture without
// blending, 1:1. For a still subtree that covers its whole box with opaque pixels (the shell's
// sidebar and background) the picture is the same, but the software rasteriser writes the
// pixels instead of blending each over what lies beneath, every frame the window redraws.
// Only where the scene graph draws through a graphics API; the software renderer has no
// custom materials (leave the layer off there).
class OpaqueLayerEffect : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // The layer's texture provider (the layer sets the property named by layer.samplerName).
  Q_PROPERTY(QQuickItem *source READ source WRITE setSource NOTIFY sourceChanged)
 public:
  explicit OpaqueLayerEffect(QQuickItem *parent = nullptr);
  QQuickItem *source() const { return source_; }
  void setSource(QQuickItem *source);

 Q_SIGNALS:
  void sourceChanged();

 protected:
  QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

 private:
  QPointer<QQuickItem> source_;
};

}  // namespace velloran

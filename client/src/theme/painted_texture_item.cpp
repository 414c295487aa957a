/*
 * Paints an item with QPainter into an image and shows it as a scene graph texture. Changes on the
 * item set stale_ through update(); updatePaintNode() then repaints through the subclass's paint()
 * and clears the flag. While stale_ is false the existing texture is reused, and just its
 * rectangle and filtering are set again.
 */
#include "theme/painted_texture_item.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

namespace velloran {

PaintedTextureItem::PaintedTextureItem(QQuickItem *parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

void PaintedTextureItem::update() {
  stale_ = true;
  QQuickItem::update();
}

void PaintedTextureItem::setOpaquePainting(bool opaque) {
  if (opaque == opaque_) return;
  opaque_ = opaque;
  update();
}

void PaintedTextureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
  // Moving the item keeps its texture; a new size needs a new picture.
  if (newGeometry.size() != oldGeometry.size()) update();
  QQuickItem::geometryChange(newGeometry, oldGeometry);
}

void PaintedTextureItem::itemChange(ItemChange change, const ItemChangeData &value) {
  if (change == ItemDevicePixelRatioHasChanged || change == ItemAntialiasingHasChanged) update();
  QQuickItem::itemChange(change, value);
}

void PaintedTextureItem::releaseResources() {
  // The node and its texture go with the scene graph; the next one is painted afresh.
  stale_ = true;
}

QSGNode *PaintedTextureItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) {
  const QSize itemSize(qRound(width()), qRound(height()));
  QQuickWindow *win = window();
  if (itemSize.isEmpty() || !win) {
    delete oldNode;
    stale_ = true;
    return nullptr;
  }
  const QSize pixels = itemSize * win->effectiveDevicePixelRatio();
  auto *node = static_cast<QSGImageNode *>(oldNode);
  if (!node) {
    node = win->createImageNode();
    // The node deletes its texture when a new one replaces it or when the node itself goes.
    node->setOwnsTexture(true);
    stale_ = true;
  }
  if (stale_ || !node->texture()) {
    QImage image(pixels, opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    if (antialiasing())
      painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Whole pixels may not match the ratio exactly: 25 units at 1.25 give 31 pixels, so the scale
    // is 31 / 25 = 1.24 and the picture still fills the image.
    painter.scale(pixels.width() / qreal(itemSize.width()), pixels.height() / qreal(itemSize.height()));
    // A new QImage has undefined pixels, and a transparent fill in SourceOver would leave them as
    // they are; Source overwrites them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), itemSize), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paint(&painter);
    painter.end();
    // The texture takes the image and lets it go after the upload.
    node->setTexture(win->createTextureFromImage(image));
    stale_ = false;
  }
  node->setRect(QRectF(QPointF(0, 0), QSizeF(itemSize)));
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  return node;
}

}  // namespace velloran

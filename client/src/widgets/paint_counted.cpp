/*
 * Counts and announces every paint, even at zero size, but calls draw() only for a non-empty item.
 */
#include "widgets/paint_counted.h"

namespace velloran {

PaintCounted::PaintCounted(QQuickItem *parent) : PaintedTextureItem(parent) { setAntialiasing(true); }

void PaintCounted::paint(QPainter *painter) {
  ++paintCount_;
  painter->setRenderHint(QPainter::Antialiasing);
  if (width() > 0 && height() > 0) draw(*painter);
  Q_EMIT painted();
}

}  // namespace velloran

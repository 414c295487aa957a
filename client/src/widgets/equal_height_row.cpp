/*
 * Lays children out in equal columns in Qt Quick's polish step, shortly before a frame is
 * rendered. Changes of gap, width, children or a child's implicit height merely request a polish,
 * so several of them ahead of one frame share one layout. updatePolish() then does the measuring
 * and placing.
 */
#include "widgets/equal_height_row.h"

#include <algorithm>

namespace velloran {

// Three columns in 320 with gap 16 get (320 − 32) / 3 = 96 each; at width 20 the gaps alone exceed
// the row and the result is 0.
double equalHeightColumnWidth(double width, int count, double gap) {
  if (count <= 0) return 0;
  return std::max(0.0, (width - (count - 1) * gap) / count);
}

EqualHeightRow::EqualHeightRow(QQuickItem *parent) : QQuickItem(parent) {}

void EqualHeightRow::setGap(double gap) {
  if (gap_ == gap) return;
  gap_ = gap;
  polish();
  Q_EMIT gapChanged();
}

QList<QQuickItem *> EqualHeightRow::cells() const {
  QList<QQuickItem *> out;
  // A Repeater that makes the children sits among them; it is no cell.
  for (QQuickItem *child : childItems())
    if (!child->inherits("QQuickRepeater")) out.append(child);
  return out;
}

void EqualHeightRow::itemChange(ItemChange change, const ItemChangeData &value) {
  if (change == ItemChildAddedChange) {
    connect(value.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    polish();
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    polish();
  }
  QQuickItem::itemChange(change, value);
}

void EqualHeightRow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Height is ignored: columns don't depend on it, and the implicit height set by updatePolish()
  // can change it, which would request another pass.
  if (newGeometry.width() != oldGeometry.width()) polish();
}

void EqualHeightRow::updatePolish() {
  const QList<QQuickItem *> children = cells();
  const double w = equalHeightColumnWidth(width(), int(children.size()), gap_);
  // First the widths, so each child's implicit height is the one at its column width.
  for (QQuickItem *child : children) child->setWidth(w);
  double tallest = 0;
  for (QQuickItem *child : children) tallest = std::max(tallest, child->implicitHeight());
  double x = 0;
  for (QQuickItem *child : children) {
    child->setPosition(QPointF(x, 0));
    child->setHeight(tallest);
    x += w + gap_;
  }
  setImplicitHeight(tallest);
}

}  // namespace velloran

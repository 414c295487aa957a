/*
 * Tracks one item's origin in another's coordinates by watching x, y and parent along both
 * ancestor chains. A move recomputes the position; a new parent or input rebuilds the watches
 * first.
 */
#include "widgets/item_position.h"

namespace velloran {

void ItemPosition::setItem(QQuickItem *item) {
  if (item == item_) return;
  item_ = item;
  rewire();
  Q_EMIT inputsChanged();
}

void ItemPosition::setRelativeTo(QQuickItem *item) {
  if (item == relativeTo_) return;
  relativeTo_ = item;
  rewire();
  Q_EMIT inputsChanged();
}

void ItemPosition::rewire() {
  for (const auto &c : std::as_const(watches_)) disconnect(c);
  watches_.clear();
  // Ancestors common to both chains are connected twice; the second recompute() finds the same
  // position and emits nothing.
  for (QQuickItem *start : {item_.data(), relativeTo_.data()}) {
    for (QQuickItem *i = start; i; i = i->parentItem()) {
      watches_ << connect(i, &QQuickItem::xChanged, this, &ItemPosition::recompute)
               << connect(i, &QQuickItem::yChanged, this, &ItemPosition::recompute)
               << connect(i, &QQuickItem::parentChanged, this, &ItemPosition::rewire);
    }
  }
  recompute();
}

void ItemPosition::recompute() {
  const QPointF p = item_ && relativeTo_ ? item_->mapToItem(relativeTo_, QPointF(0, 0)) : QPointF();
  if (p == position_) return;
  position_ = p;
  Q_EMIT positionChanged();
}

}  // namespace velloran

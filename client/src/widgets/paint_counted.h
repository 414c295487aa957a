#pragma once

#include <QPainter>

#include "theme/painted_texture_item.h"

namespace velloran {

// A painted item that counts its paints (tests and the idle benchmarks check that a still
// input draws nothing) and repaints only when an input really changes.
class PaintCounted : public PaintedTextureItem {
  Q_OBJECT
  Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
 public:
  explicit PaintCounted(QQuickItem *parent = nullptr);
  int paintCount() const { return paintCount_; }
  void paint(QPainter *painter) final;

 Q_SIGNALS:
  void painted();

 protected:
  virtual void draw(QPainter &painter) = 0;
  template <typename T>
  bool assign(T &field, const T &value) {
    if (field == value) return false;
    field = value;
    update();
    return true;
  }

 private:
  int paintCount_ = 0;
};

}  // namespace velloran

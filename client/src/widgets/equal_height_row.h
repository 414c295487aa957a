#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velloran {

// Column width of a row of n children with gaps between them: (width − (n − 1) · gap) / n, never
// below 0; 0 without children.
double equalHeightColumnWidth(double width, int count, double gap);

// A row whose children share one width and one height: each gets the column width, the row
// takes the tallest child's implicit height at that width, and every child is stretched to it.
// Children report an implicit height that does not read their own height, so nothing loops.
// An empty child (an Item of no size) still takes its column.
class EqualHeightRow : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double gap READ gap WRITE setGap NOTIFY gapChanged)

 public:
  explicit EqualHeightRow(QQuickItem *parent = nullptr);

  double gap() const { return gap_; }
  void setGap(double gap);

 Q_SIGNALS:
  void gapChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData &value) override;
  void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
  void updatePolish() override;

 private:
  QList<QQuickItem *> cells() const;

  double gap_ = 16;
};

}  // namespace velloran

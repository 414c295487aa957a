#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "widgets/paint_counted.h"

namespace velloran {

// The brush of a gradient text: the colours spread evenly (or at `stops`, 0..1) along the
// item, left to right or top to bottom.
QLinearGradient gradientTextBrush(const QSizeF &size, const QList<QColor> &colors, const QList<double> &stops,
                                  bool vertical);

// One line of text painted with a linear-gradient brush (prices). Its implicit size is the
// text's own; it repaints only when an input changes.
class GradientText : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
  Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY changed)
  Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY changed)
  Q_PROPERTY(bool vertical READ vertical WRITE setVertical NOTIFY changed)
  Q_PROPERTY(double baselineOffset READ ascent NOTIFY changed)

 public:
  explicit GradientText(QQuickItem *parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString &text);
  QFont font() const { return font_; }
  void setFont(const QFont &font);
  QVariantList colors() const;
  void setColors(const QVariantList &colors);
  QVariantList stops() const;
  void setStops(const QVariantList &stops);
  bool vertical() const { return vertical_; }
  void setVertical(bool vertical);
  double ascent() const;

 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  void relayout();

  QString text_;
  QFont font_;
  QList<QColor> colors_;
  QList<double> stops_;
  bool vertical_ = false;
};

}  // namespace velloran

/*
 * Measures one line of text and paints it with a gradient pen. Text and font changes go through
 * relayout(), which updates the implicit size and then emits changed(); colours, stops and
 * direction leave the size alone and just emit it. draw() builds the brush anew from the current
 * item size.
 */
#include "widgets/gradient_text.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace velloran {

QLinearGradient gradientTextBrush(const QSizeF &size, const QList<QColor> &colors, const QList<double> &stops,
                                  bool vertical) {
  QLinearGradient gradient(QPointF(0, 0), vertical ? QPointF(0, size.height()) : QPointF(size.width(), 0));
  const qsizetype n = colors.size();
  for (qsizetype i = 0; i < n; ++i) {
    // Stops count when there is one per colour; otherwise three colours land at 0, 0.5 and 1. A
    // single colour sits at 0, which avoids dividing by zero.
    const double at = stops.size() == n ? stops[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
    gradient.setColorAt(std::clamp(at, 0.0, 1.0), colors[i]);
  }
  return gradient;
}

GradientText::GradientText(QQuickItem *parent) : PaintCounted(parent) { relayout(); }

void GradientText::setText(const QString &text) {
  if (assign(text_, text)) relayout();
}

void GradientText::setFont(const QFont &font) {
  if (assign(font_, font)) relayout();
}

QVariantList GradientText::colors() const {
  QVariantList out;
  for (const QColor &c : colors_) out.append(c);
  return out;
}

void GradientText::setColors(const QVariantList &colors) {
  QList<QColor> list;
  for (const QVariant &v : colors) list.append(v.value<QColor>());
  if (assign(colors_, list)) Q_EMIT changed();
}

QVariantList GradientText::stops() const {
  QVariantList out;
  for (double s : stops_) out.append(s);
  return out;
}

void GradientText::setStops(const QVariantList &stops) {
  QList<double> list;
  for (const QVariant &v : stops) list.append(v.toDouble());
  if (assign(stops_, list)) Q_EMIT changed();
}

void GradientText::setVertical(bool vertical) {
  if (assign(vertical_, vertical)) Q_EMIT changed();
}

double GradientText::ascent() const { return QFontMetricsF(font_).ascent(); }

void GradientText::relayout() {
  const QFontMetricsF metrics(font_);
  // Rounded up so the item is never narrower than the measured text: an advance of 41.2 gives 42.
  setImplicitWidth(std::ceil(metrics.horizontalAdvance(text_)));
  setImplicitHeight(std::ceil(metrics.height()));
  Q_EMIT changed();
}

void GradientText::draw(QPainter &painter) {
  painter.setFont(font_);
  // The gradient spans the item, not the glyphs: in an item twice as wide as its text, a
  // horizontal gradient shows about its first half.
  painter.setPen(QPen(QBrush(gradientTextBrush(size(), colors_, stops_, vertical_)), 1));
  painter.drawText(QRectF(QPointF(0, 0), size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace velloran

/*
 * Turns a glyph's path data, colour and stroke width into a small SVG document and draws it
 * centred in the item. A setter that sees a new value calls invalidate(), which drops the parsed
 * renderer and marks the texture stale; paint() then builds the renderer again. A resize repaints
 * with the renderer it already has, since the SVG scales.
 */
#include "theme/icon_painter.h"

#include <QPainter>
#include <QSvgRenderer>

namespace velloran {

AppIconPainter::AppIconPainter(QQuickItem *parent) : PaintedTextureItem(parent) { setAntialiasing(true); }

AppIconPainter::~AppIconPainter() = default;

void AppIconPainter::setPath(const QString &path) {
  if (path == path_) return;
  path_ = path;
  invalidate();
}

void AppIconPainter::setColor(const QColor &color) {
  if (color == color_) return;
  color_ = color;
  invalidate();
}

void AppIconPainter::setStrokeWidth(double width) {
  if (qFuzzyCompare(width, strokeWidth_)) return;
  strokeWidth_ = width;
  invalidate();
}

void AppIconPainter::invalidate() {
  // Colour and stroke are written into the SVG text, so a kept renderer would go on drawing the
  // old values.
  renderer_.reset();
  update();
  Q_EMIT changed();
}

QByteArray AppIconPainter::svgDocument(const QString &path, const QColor &color, double strokeWidth) {
  // The path comes from the app's own icon table; only its characters that XML treats
  // specially would need escaping, and the table has none, but escape anyway.
  const QString d = path.toHtmlEscaped();
  // HexRgb leaves out alpha, so it travels as stroke-opacity: an alpha of 128 becomes 0.502.
  const QString doc =
      QStringLiteral(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
          "<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-opacity=\"%3\" stroke-width=\"%4\" "
          "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>")
          .arg(d, color.name(QColor::HexRgb), QString::number(color.alphaF(), 'g', 4),
               QString::number(strokeWidth, 'g', 4));
  return doc.toUtf8();
}

void AppIconPainter::paint(QPainter *painter) {
  if (path_.isEmpty() || color_.alpha() == 0 || width() <= 0 || height() <= 0) return;
  if (!renderer_) renderer_ = std::make_unique<QSvgRenderer>(svgDocument(path_, color_, strokeWidth_));
  if (!renderer_->isValid()) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  // The shorter side sets the square: a 40 × 24 item gets a 24-wide glyph starting at x = 8, y =
  // 0.
  const double side = std::min(width(), height());
  renderer_->render(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

}  // namespace velloran

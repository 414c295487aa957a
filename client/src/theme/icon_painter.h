#pragma once

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "theme/painted_texture_item.h"

class QSvgRenderer;

namespace velloran {

// One line glyph (SVG path data on a 24 × 24 grid) stroked with round caps and joins, drawn
// antialiased into the item's square. Repaints only when the path, colour, stroke or size change.
class AppIconPainter : public PaintedTextureItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed)

 public:
  explicit AppIconPainter(QQuickItem *parent = nullptr);
  ~AppIconPainter() override;

  QString path() const { return path_; }
  void setPath(const QString &path);
  QColor color() const { return color_; }
  void setColor(const QColor &color);
  double strokeWidth() const { return strokeWidth_; }
  void setStrokeWidth(double width);

  void paint(QPainter *painter) override;

  // The SVG document that draws the glyph (exposed for tests).
  static QByteArray svgDocument(const QString &path, const QColor &color, double strokeWidth);

 Q_SIGNALS:
  void changed();

 private:
  void invalidate();

  QString path_;
  QColor color_ = Qt::black;
  double strokeWidth_ = 2;
  std::unique_ptr<QSvgRenderer> renderer_;
};

}  // namespace velloran

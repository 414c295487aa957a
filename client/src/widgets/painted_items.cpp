/*
 * Paints the client's decorative items with QPainter: a loader ring, the animated sign-in
 * backdrop, tinted tiles, gradients and a rounded picture. The setters ignore an unchanged value;
 * otherwise they store it, prepare what depends on it, such as a decoded image or a tinted tile,
 * emit their signal and ask for a repaint. The paint methods then work from those prepared
 * members. The backdrop goes through paintFrame(), which both the live item and the offscreen
 * render() use, so the two share one drawing path.
 */
#include "widgets/painted_items.h"

#include <cmath>

#include <QFile>
#include <QLinearGradient>
#include <QPainter>

namespace velloran {

// Maps a qrc URL to Qt's ":/" path, so qrc:/a.png is read as :/a.png; a URL without a scheme is
// taken as a plain path. An unsupported scheme or an unreadable file gives a null image, which
// callers test for. The fixed premultiplied format is the one QPainter composes fastest.
QImage loadImageUrl(const QUrl &url) {
  if (url.isEmpty()) return {};
  QString path;
  if (url.scheme() == QLatin1String("qrc")) path = QLatin1Char(':') + url.path();
  else if (url.isLocalFile()) path = url.toLocalFile();
  else if (url.scheme().isEmpty()) path = url.path();
  else return {};  // no network images here
  QImage image(path);
  return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---- loader ---------------------------------------------------------------------------------

LoaderGeometry loaderGeometry(QSizeF canvas, double value) {
  // For a 48 x 48 canvas the stroke is 4.32 and the radius 21.84, which keeps the outer edge of
  // the stroke inside the canvas. Below about 22 the stroke stays at its minimum of 2, and at a
  // side of 2 or less the radius is 0.
  const double s = std::max(0.0, std::min(canvas.width(), canvas.height()));
  LoaderGeometry g;
  g.strokeWidth = std::max(2.0, 0.09 * s);
  g.radius = std::max(0.0, (s - g.strokeWidth) / 2.0);
  g.center = QPointF(canvas.width() / 2.0, canvas.height() / 2.0);
  // Angles run clockwise from three o'clock, so value 0 starts at the top and 0.25 at three
  // o'clock; 1 is again the top, which lets a repeating 0..1 animation run without a jump.
  g.startAngle = value * 2.0 * M_PI - M_PI / 2.0;
  g.sweep = kLoaderSweep;
  return g;
}

VelloranLoaderPainter::VelloranLoaderPainter(QQuickItem *parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void VelloranLoaderPainter::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  Q_EMIT valueChanged();
  update();
}

void VelloranLoaderPainter::setColor(const QColor &color) {
  if (color == color_) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void VelloranLoaderPainter::paint(QPainter *painter) {
  ++paintCount_;
  const LoaderGeometry g = loaderGeometry(size(), value_);
  // Too small for a ring; the paint still counts and is still announced.
  if (g.radius <= 0) {
    Q_EMIT painted();
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF circle(g.center.x() - g.radius, g.center.y() - g.radius, 2 * g.radius, 2 * g.radius);
  QColor track = color_;
  // Scales the colour's own alpha, so a translucent colour gets an equally weaker track.
  track.setAlphaF(color_.alphaF() * 0.16);
  painter->setPen(QPen(track, g.strokeWidth));
  painter->setBrush(Qt::NoBrush);
  painter->drawEllipse(circle);
  QPen arc(color_, g.strokeWidth);
  arc.setCapStyle(Qt::RoundCap);
  painter->setPen(arc);
  // The painter counts counter-clockwise in sixteenths of a degree; ours runs clockwise.
  const auto sixteenths = [](double radians) { return qRound(radians * 180.0 / M_PI * 16.0); };
  // At value 0 the start angle is -90 degrees, which becomes +90 * 16 = 1440, the painter's top;
  // the negated sweep makes the arc run clockwise.
  painter->drawArc(circle, sixteenths(-g.startAngle), sixteenths(-g.sweep));
  Q_EMIT painted();
}

// ---- sign-in backdrop ----------------------------------------------------------------------

namespace auth_backdrop {

// A width of 1200 is sampled every 10 units; at 960 or less the step stays at 8, which bounds the
// number of points.
double sampleStep(double width) { return std::max(8.0, width / 120.0); }

bool bandIsDark(int band) { return kBaselines[band] < 0.64; }

std::array<QPainterPath, 3> ripplePaths(double w, double h, double t) {
  std::array<QPainterPath, 3> paths;
  if (w <= 0 || h <= 0) return paths;
  const double step = sampleStep(w);
  for (int i = 0; i < 3; ++i) {
    // The 1.17 offset per band keeps the three waves from moving in step.
    const double phi = t * 2.0 * M_PI * kPhaseSpeeds[i] + 1.17 * i;
    QPainterPath &path = paths[i];
    for (int k = -1;; ++k) {
      const double x = k * step;
      // The last point lies beyond the right edge, so the line's round cap falls outside the
      // picture: at width 1200 the points go on to 1210.
      if (x > w + step) break;
      const double u = x / w * M_PI;
      // The baseline, the main sine and a weaker cosine at 18 % of its amplitude add up. All three
      // scale with h, so the pattern keeps its proportions at another height.
      const double y = h * kBaselines[i] + std::sin(2.0 * kFrequencies[i] * u + phi) * h * kAmplitudes[i] +
                       std::cos(3.0 * u + 0.42 * phi) * h * kAmplitudes[i] * 0.18;
      if (x <= 0) path.moveTo(x, y);
      else path.lineTo(x, y);
    }
  }
  return paths;
}

}  // namespace auth_backdrop

namespace {

// Three box passes approximate a Gaussian; in place on a premultiplied image.
void boxBlur(QImage &image, int radius) {
  // A radius of 0 would make a window of one pixel, which changes nothing.
  if (radius < 1) return;
  const int w = image.width(), h = image.height();
  // One buffer long enough for a row or a column, shared by the passes.
  std::vector<QRgb> line(std::max(w, h));
  auto pass = [&](bool horizontal) {
    const int outer = horizontal ? h : w, inner = horizontal ? w : h;
    for (int o = 0; o < outer; ++o) {
      // Addresses pixel i of the current row or, in the vertical pass, of the current column, so
      // one loop serves both directions.
      auto px = [&](int i) -> QRgb & {
        return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(o))[i] : reinterpret_cast<QRgb *>(image.scanLine(i))[o];
      };
      // The sums read this copy, since the pixels are overwritten while later windows still need
      // their old values.
      for (int i = 0; i < inner; ++i) line[i] = px(i);
      int sa = 0, sr = 0, sg = 0, sb = 0;
      const int span = 2 * radius + 1;
      auto add = [&](int i, int sign) {
        // Pixels outside the image add nothing, yet the divisor stays the full span, so the blur
        // fades towards transparent at the borders.
        if (i < 0 || i >= inner) return;
        const QRgb c = line[i];
        sa += sign * qAlpha(c);
        sr += sign * qRed(c);
        sg += sign * qGreen(c);
        sb += sign * qBlue(c);
      };
      // Fills the window around pixel 0; for radius 6 it spans 13 pixels, of which 0 to 6 exist.
      for (int i = -radius; i <= radius; ++i) add(i, 1);
      for (int i = 0; i < inner; ++i) {
        px(i) = qRgba(sr / span, sg / span, sb / span, sa / span);
        // Moves the window one pixel on: the leftmost leaves and the next on the right enters. The
        // work per pixel is thus the same for any radius.
        add(i - radius, -1);
        add(i + radius + 1, 1);
      }
    }
  };
  for (int n = 0; n < 3; ++n) {
    pass(true);
    pass(false);
  }
}

QImage baseGradient(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  // Both points share one x, so the colours change from top to bottom only.
  QLinearGradient g(QPointF(size.width() / 2.0, 0), QPointF(size.width() / 2.0, size.height()));
  for (const auto &stop : auth_backdrop::kStops) g.setColorAt(stop.position, QColor::fromRgba(stop.color));
  g.setSpread(QGradient::PadSpread);
  p.fillRect(QRect(QPoint(0, 0), size), g);
  return image;
}

const QImage &noiseTile() {
  // Decoded on first use and kept for the process; if loading fails, the null image stays and
  // paintFrame() leaves the grain out.
  static const QImage tile = loadImageUrl(QUrl(QString::fromLatin1(kNoiseTileUrl)));
  return tile;
}

}  // namespace

AuthBackdropCanvas::AuthBackdropCanvas(QQuickItem *parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Promises that paint() covers the whole item, which the base gradient is there to do.
  setOpaquePainting(true);
}

void AuthBackdropCanvas::setProgress(double progress) {
  if (progress == progress_) return;
  progress_ = progress;
  Q_EMIT progressChanged();
  update();
}

void AuthBackdropCanvas::paintFrame(QPainter &p, QSize size, double t, QImage &baseCache) {
  if (size.isEmpty()) return;
  // The base depends on the size alone, so animating the progress reuses it and a resize rebuilds
  // it.
  if (baseCache.size() != size) baseCache = baseGradient(size);
  p.drawImage(0, 0, baseCache);
  p.setRenderHint(QPainter::Antialiasing);

  const auto paths = auth_backdrop::ripplePaths(size.width(), size.height(), t);
  // Wide strokes with a mask blur of sigma 24: drawn at a quarter scale, box-blurred there,
  // then scaled up smoothly (the blur hides the lower resolution).
  constexpr int kScale = 4;
  // The added 3 makes the small image cover the whole frame after scaling back: a width of 1001
  // gives 251, and 251 * 4 = 1004.
  QImage wide((size + QSize(kScale - 1, kScale - 1)) / kScale, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels.
  wide.fill(Qt::transparent);
  {
    // The inner scope ends this painter before boxBlur() works on the pixels directly.
    QPainter wp(&wide);
    wp.setRenderHint(QPainter::Antialiasing);
    // Paths and pens stay in full-size units; the first pen of 30 becomes 7.5 pixels here.
    wp.scale(1.0 / kScale, 1.0 / kScale);
    for (int i = 0; i < 3; ++i) {
      const bool dark = auth_backdrop::bandIsDark(i);
      QColor c = QColor::fromRgba(dark ? auth_backdrop::kDark : auth_backdrop::kLight);
      c.setAlphaF(dark ? 0.018 : 0.014);
      QPen pen(c, 30 + 4 * i);
      pen.setCapStyle(Qt::RoundCap);
      wp.strokePath(paths[i], pen);
    }
  }
  // Three box passes of width 2r+1 give sigma ≈ r for r ≫ 1: sigma 24 at full size is 6 here.
  boxBlur(wide, 24 / kScale);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(0, 0, wide.width() * kScale, wide.height() * kScale), wide);
  p.restore();
  // The same paths again as thin, sharp lines on top of their blurred bands.
  for (int i = 0; i < 3; ++i) {
    const bool dark = auth_backdrop::bandIsDark(i);
    QColor c = QColor::fromRgba(dark ? auth_backdrop::kDark : auth_backdrop::kLight);
    c.setAlphaF(dark ? 0.055 : 0.045);
    QPen pen(c, 0.7);
    pen.setCapStyle(Qt::RoundCap);
    p.strokePath(paths[i], pen);
  }

  // Grain: overlay-blended onto everything beneath, tiled at its own size, unfiltered.
  const QImage &grain = noiseTile();
  if (!grain.isNull()) {
    // Saved so that the overlay mode and the opacity do not outlast the grain.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.setOpacity(auth_backdrop::kGrainOpacity);
    p.drawTiledPixmap(QRect(QPoint(0, 0), size), QPixmap::fromImage(grain));
    p.restore();
  }
}

void AuthBackdropCanvas::paint(QPainter *painter) {
  ++paintCount_;
  paintFrame(*painter, size().toSize(), progress_, base_);
  Q_EMIT painted();
}

QImage AuthBackdropCanvas::render(QSize size, double progress) {
  // At least 1 x 1, because a painter cannot open on an empty image; paintFrame() draws nothing
  // for an empty size, so the result then stays transparent.
  QImage out(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QImage cache;
  QPainter p(&out);
  paintFrame(p, size, progress, cache);
  return out;
}

// ---- tiled image ---------------------------------------------------------------------------

TiledImageItem::TiledImageItem(QQuickItem *parent) : PaintedTextureItem(parent) {}

void TiledImageItem::setSource(const QUrl &source) {
  if (source == source_) return;
  source_ = source;
  image_ = loadImageUrl(source);
  rebuildTile();
  Q_EMIT sourceChanged();
}

void TiledImageItem::setTint(const QColor &tint) {
  if (tint == tint_) return;
  tint_ = tint;
  rebuildTile();
  Q_EMIT tintChanged();
}

void TiledImageItem::rebuildTile() {
  // Starts again from the untinted image, so tints do not pile up. The two share their pixels
  // until the painter below writes to tile_, which then gets its own copy.
  tile_ = image_;
  if (!tile_.isNull() && tint_.isValid()) {
    QPainter p(&tile_);
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.fillRect(tile_.rect(), tint_);
  }
  update();
}

void TiledImageItem::paint(QPainter *painter) {
  if (tile_.isNull()) return;
  // Smoothing would blur the tile's pixels into one another.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->drawTiledPixmap(QRectF(QPointF(0, 0), size()), QPixmap::fromImage(tile_));
}

// ---- diagonal gradient ---------------------------------------------------------------------

DiagonalGradientItem::DiagonalGradientItem(QQuickItem *parent) : PaintedTextureItem(parent) {
  setAntialiasing(true);
}

void DiagonalGradientItem::setStops(const QVariantList &stops) {
  if (stops == stops_) return;
  stops_ = stops;
  Q_EMIT stopsChanged();
  update();
}

void DiagonalGradientItem::setRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  Q_EMIT radiusChanged();
  update();
}

void DiagonalGradientItem::paint(QPainter *painter) {
  const QRectF box(QPointF(0, 0), size());
  // stops_ is a flat list of position, colour, position, colour, so one stop takes two entries.
  if (box.isEmpty() || stops_.size() < 2) return;
  QLinearGradient g(box.topLeft(), box.bottomRight());
  // An odd last entry is skipped: five entries give two stops.
  for (qsizetype i = 0; i + 1 < stops_.size(); i += 2)
    g.setColorAt(std::clamp(stops_[i].toDouble(), 0.0, 1.0), stops_[i + 1].value<QColor>());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(g);
  painter->drawRoundedRect(box, radius_, radius_);
}

// ---- ambient background --------------------------------------------------------------------

AmbientBackgroundItem::AmbientBackgroundItem(QQuickItem *parent) : PaintedTextureItem(parent) {
  setOpaquePainting(true);
}

void AmbientBackgroundItem::setStops(const QVariantList &stops) {
  if (stops == stops_) return;
  stops_ = stops;
  Q_EMIT stopsChanged();
  update();
}

void AmbientBackgroundItem::setGrainSource(const QUrl &source) {
  if (source == grainSource_) return;
  grainSource_ = source;
  grain_ = loadImageUrl(source);
  rebuildTile();
  Q_EMIT grainChanged();
}

void AmbientBackgroundItem::setGrainTint(const QColor &tint) {
  if (tint == grainTint_) return;
  grainTint_ = tint;
  rebuildTile();
  Q_EMIT grainChanged();
}

void AmbientBackgroundItem::setGrainOpacity(double opacity) {
  // Clamped before the comparison, so going from 1.5 to 2 counts as no change.
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity == grainOpacity_) return;
  grainOpacity_ = opacity;
  Q_EMIT grainChanged();
  update();
}

void AmbientBackgroundItem::rebuildTile() {
  // A copy that detaches when painted on, so grain_ stays untinted for the next tint.
  QImage tile = grain_;
  if (!tile.isNull() && grainTint_.isValid()) {
    QPainter p(&tile);
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.fillRect(tile.rect(), grainTint_);
  }
  // Converted here so that repaints can use the pixmap directly.
  tile_ = tile.isNull() ? QPixmap() : QPixmap::fromImage(tile);
  update();
}

void AmbientBackgroundItem::paint(QPainter *painter) {
  // Counted and announced before the size check, so an empty item's paint is included.
  ++paintCount_;
  Q_EMIT painted();
  const QRectF box(QPointF(0, 0), size());
  if (box.isEmpty()) return;
  // With fewer than two entries there is no gradient, but the grain below is still drawn.
  if (stops_.size() >= 2) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    for (qsizetype i = 0; i + 1 < stops_.size(); i += 2)
      g.setColorAt(std::clamp(stops_[i].toDouble(), 0.0, 1.0), stops_[i + 1].value<QColor>());
    painter->fillRect(box, g);
  }
  if (!tile_.isNull() && grainOpacity_ > 0) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setOpacity(grainOpacity_);
    painter->drawTiledPixmap(box, tile_);
  }
}

// ---- rounded image -------------------------------------------------------------------------

RoundedImageItem::RoundedImageItem(QQuickItem *parent) : PaintedTextureItem(parent) { setAntialiasing(true); }

void RoundedImageItem::setSource(const QUrl &source) {
  if (source == source_) return;
  source_ = source;
  image_ = loadImageUrl(source);
  Q_EMIT sourceChanged();
  update();
}

void RoundedImageItem::setRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  Q_EMIT radiusChanged();
  update();
}

void RoundedImageItem::paint(QPainter *painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  // Fits the whole picture into the item and centres it: a 200 x 100 image in a 100 x 100 item
  // becomes 100 x 50, placed at y = 25.
  const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
  const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (radius_ > 0) {
    QPainterPath clip;
    // The corners are cut from the fitted picture, not from the item's box, so they stay round
    // when there are empty margins.
    clip.addRoundedRect(target, radius_, radius_);
    painter->setClipPath(clip);
  }
  painter->drawImage(target, image_);
}

}  // namespace velloran

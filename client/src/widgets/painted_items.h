#pragma once

#include <array>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "theme/painted_texture_item.h"

namespace velloran {

// Resource paths of the bitmap artwork.
inline constexpr const char kSplashLogoUrl[] = "qrc:/Velloran/assets/icons/velloran_splash_logo.png";
inline constexpr const char kNoiseTileUrl[] = "qrc:/Velloran/assets/images/auth_untitled_noise.png";
// An image from a qrc:, file: or plain path URL; null when it cannot be read.
QImage loadImageUrl(const QUrl &url);

// The spinner's arc on a square canvas. Angles in radians, clockwise on screen from 3 o'clock
// (so −π/2 is the top).
struct LoaderGeometry {
  double strokeWidth = 2;
  double radius = 0;
  QPointF center;
  double startAngle = 0;
  double sweep = 0;
};
inline constexpr double kLoaderSweep = 4.3354;  // 0.69 of a turn
LoaderGeometry loaderGeometry(QSizeF canvas, double value);

class VelloranLoaderPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
 public:
  explicit VelloranLoaderPainter(QQuickItem *parent = nullptr);
  double value() const { return value_; }
  void setValue(double value);
  QColor color() const { return color_; }
  void setColor(const QColor &color);
  int paintCount() const { return paintCount_; }
  void paint(QPainter *painter) override;

 Q_SIGNALS:
  void valueChanged();
  void colorChanged();
  void painted();

 private:
  double value_ = 0;
  QColor color_ = Qt::black;
  int paintCount_ = 0;
};

// The sign-in backdrop's fixed values.
namespace auth_backdrop {
inline constexpr QRgb kDark = 0xFF242018;
inline constexpr QRgb kLight = 0xFFF7F8F3;
inline constexpr std::array<double, 3> kBaselines{0.18, 0.52, 0.82};
inline constexpr std::array<double, 3> kAmplitudes{0.012, 0.018, 0.014};
inline constexpr std::array<double, 3> kFrequencies{0.68, 0.84, 0.62};
inline constexpr std::array<double, 3> kPhaseSpeeds{0.62, -0.48, 0.62};
inline constexpr double kGrainOpacity = 0.05;
// Gradient stops, top to bottom.
struct Stop {
  double position;
  QRgb color;
};
inline constexpr std::array<Stop, 5> kStops{{{0.0, 0xFFF7F8F3}, {0.549, 0xFFDFE5D8}, {0.727, 0xFF6D6759},
                                             {0.879, 0xFF242018}, {1.0, 0xFF242018}}};
// Samples every max(8, w / 120) pixels.
double sampleStep(double width);
// The three band paths at progress t; empty for an empty canvas.
std::array<QPainterPath, 3> ripplePaths(double width, double height, double t);
bool bandIsDark(int band);
}  // namespace auth_backdrop

// The sign-in backdrop in one layer: the base gradient, the three wave bands (a wide blurred
// stroke and a fine one each) and the grain, overlay-blended over both. The base is cached per
// size; a new frame is painted only when the progress or the size changed.
class AuthBackdropCanvas : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
  Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
 public:
  explicit AuthBackdropCanvas(QQuickItem *parent = nullptr);
  double progress() const { return progress_; }
  void setProgress(double progress);
  int paintCount() const { return paintCount_; }
  void paint(QPainter *painter) override;
  // The whole picture at a size (tests, the gallery).
  static QImage render(QSize size, double progress);

 Q_SIGNALS:
  void progressChanged();
  void painted();

 private:
  static void paintFrame(QPainter &painter, QSize size, double progress, QImage &baseCache);
  double progress_ = 0;
  int paintCount_ = 0;
  QImage base_;
};

// An image tiled from the top-left at its own size, without filtering, optionally tinted by a
// colour in the soft-light mode first. Repaints only when the size, source or tint changes.
class TiledImageItem : public PaintedTextureItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
  Q_PROPERTY(QSize tileSize READ tileSize NOTIFY sourceChanged)
 public:
  explicit TiledImageItem(QQuickItem *parent = nullptr);
  QUrl source() const { return source_; }
  void setSource(const QUrl &source);
  QColor tint() const { return tint_; }
  void setTint(const QColor &tint);
  QSize tileSize() const { return image_.size(); }
  void paint(QPainter *painter) override;

 Q_SIGNALS:
  void sourceChanged();
  void tintChanged();

 private:
  void rebuildTile();
  QUrl source_;
  QColor tint_;
  QImage image_;
  QImage tile_;
};

// A linear gradient from the top-left to the bottom-right corner, clipped to a rounded box.
// stops: a flat list [position, colour, position, colour, ...].
class DiagonalGradientItem : public PaintedTextureItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY stopsChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
 public:
  explicit DiagonalGradientItem(QQuickItem *parent = nullptr);
  QVariantList stops() const { return stops_; }
  void setStops(const QVariantList &stops);
  double radius() const { return radius_; }
  void setRadius(double radius);
  void paint(QPainter *painter) override;

 Q_SIGNALS:
  void stopsChanged();
  void radiusChanged();

 private:
  QVariantList stops_;
  double radius_ = 0;
};

// The shell's still background in one opaque texture: the diagonal gradient with the tinted
// grain tiled over it at an opacity. Painted once per size or look; one opaque quad a frame
// costs far less than a gradient and a full-window blended grain when software GL redraws
// the window for every frame of some small animation on top.
class AmbientBackgroundItem : public PaintedTextureItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY stopsChanged)
  Q_PROPERTY(QUrl grainSource READ grainSource WRITE setGrainSource NOTIFY grainChanged)
  Q_PROPERTY(QColor grainTint READ grainTint WRITE setGrainTint NOTIFY grainChanged)
  Q_PROPERTY(double grainOpacity READ grainOpacity WRITE setGrainOpacity NOTIFY grainChanged)
  Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
 public:
  explicit AmbientBackgroundItem(QQuickItem *parent = nullptr);
  QVariantList stops() const { return stops_; }
  void setStops(const QVariantList &stops);
  QUrl grainSource() const { return grainSource_; }
  void setGrainSource(const QUrl &source);
  QColor grainTint() const { return grainTint_; }
  void setGrainTint(const QColor &tint);
  double grainOpacity() const { return grainOpacity_; }
  void setGrainOpacity(double opacity);
  int paintCount() const { return paintCount_; }
  void paint(QPainter *painter) override;

 Q_SIGNALS:
  void stopsChanged();
  void grainChanged();
  void painted();

 private:
  void rebuildTile();
  QVariantList stops_;
  QUrl grainSource_;
  QColor grainTint_;
  double grainOpacity_ = 0;
  QImage grain_;
  QPixmap tile_;
  int paintCount_ = 0;
};

// An image fitted inside the box (contain), with medium filtering, clipped to rounded corners.
class RoundedImageItem : public PaintedTextureItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY sourceChanged)
 public:
  explicit RoundedImageItem(QQuickItem *parent = nullptr);
  QUrl source() const { return source_; }
  void setSource(const QUrl &source);
  double radius() const { return radius_; }
  void setRadius(double radius);
  bool loaded() const { return !image_.isNull(); }
  void paint(QPainter *painter) override;

 Q_SIGNALS:
  void sourceChanged();
  void radiusChanged();

 private:
  QUrl source_;
  QImage image_;
  double radius_ = 0;
};

}  // namespace velloran

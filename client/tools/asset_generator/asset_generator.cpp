// Draws the app's bitmap artwork: the brand logo and the grain tile. Run at build time; the
// output is deterministic (fixed seed), so a rebuild gives byte-identical pictures.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <cstdint>

namespace {

// Small, portable PRNG: the same numbers on every platform and library version.
struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return double(next() >> 11) / double(1ull << 53); }
};

// A square mark: warm dark field, soft light from the top, and a folded "V" ribbon.
QImage logo(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;

  QLinearGradient field(0, 0, s, s);
  field.setColorAt(0.0, QColor(0x3A, 0x34, 0x27));
  field.setColorAt(1.0, QColor(0x1B, 0x18, 0x12));
  p.fillRect(QRectF(0, 0, s, s), field);

  QRadialGradient glow(QPointF(s * 0.5, s * 0.08), s * 0.75);
  glow.setColorAt(0.0, QColor(0xF7, 0xF8, 0xF3, 70));
  glow.setColorAt(1.0, QColor(0xF7, 0xF8, 0xF3, 0));
  p.fillRect(QRectF(0, 0, s, s), glow);

  // Left arm (lighter) and right arm (tinted), meeting at the bottom point.
  QPainterPath left;
  left.moveTo(s * 0.20, s * 0.24);
  left.lineTo(s * 0.36, s * 0.24);
  left.lineTo(s * 0.52, s * 0.64);
  left.lineTo(s * 0.50, s * 0.78);
  left.closeSubpath();
  QLinearGradient leftFill(s * 0.2, s * 0.24, s * 0.5, s * 0.78);
  leftFill.setColorAt(0.0, QColor(0xF7, 0xF8, 0xF3));
  leftFill.setColorAt(1.0, QColor(0xDF, 0xE5, 0xD8));
  p.fillPath(left, leftFill);

  QPainterPath right;
  right.moveTo(s * 0.80, s * 0.24);
  right.lineTo(s * 0.64, s * 0.24);
  right.lineTo(s * 0.48, s * 0.64);
  right.lineTo(s * 0.50, s * 0.78);
  right.closeSubpath();
  QLinearGradient rightFill(s * 0.8, s * 0.24, s * 0.5, s * 0.78);
  rightFill.setColorAt(0.0, QColor(0x9F, 0xE8, 0xC8));
  rightFill.setColorAt(1.0, QColor(0x4F, 0xB8, 0xA6));
  p.fillPath(right, rightFill);

  // The fold: a thin shadow where the arms cross.
  QPainterPath fold;
  fold.moveTo(s * 0.48, s * 0.64);
  fold.lineTo(s * 0.52, s * 0.64);
  fold.lineTo(s * 0.50, s * 0.78);
  fold.closeSubpath();
  p.fillPath(fold, QColor(0x24, 0x20, 0x18, 90));
  return image;
}

// Grey grain around mid-grey, opaque, tileable (each pixel independent).
QImage noise(int size) {
  QImage image(size, size, QImage::Format_RGB32);
  SplitMix64 rng{0x5EEDu};
  for (int y = 0; y < size; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < size; ++x) {
      // Sum of three uniforms: a soft bell around 128.
      const double v = (rng.unit() + rng.unit() + rng.unit()) / 3.0;
      const int g = qBound(0, int(v * 255.0 + 0.5), 255);
      line[x] = qRgb(g, g, g);
    }
  }
  return image;
}

bool write(const QImage &image, const QString &path) {
  QDir().mkpath(path.section('/', 0, -2));
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool ok = write(logo(512), out + "/assets/icons/velloran_splash_logo.png");
  ok &= write(noise(128), out + "/assets/images/auth_untitled_noise.png");
  return ok ? 0 : 1;
}

#pragma once

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "widgets/paint_counted.h"

namespace velloran {

// The modules of a QR code: width × width, row by row, true for dark.
struct QrMatrix {
  int width = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<size_t>(y) * width + x]; }
};

// The payload as UTF-8 bytes in one 8-bit segment at error correction level M; none when it
// does not fit a QR code.
std::optional<QrMatrix> encodeQrCode(const QString &payload);

// A payment's QR code: 220 × 220 of white with 10 of white margin inside, black square modules
// on whole device pixels, centred, never antialiased. A payload that cannot be encoded draws
// the white box alone (and is logged). Repaints only when the payload or the size changes.
class QrCodeItem : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString payload READ payload WRITE setPayload NOTIFY payloadChanged)
  Q_PROPERTY(bool encoded READ encoded NOTIFY payloadChanged)

 public:
  static constexpr double kSide = 220;
  static constexpr double kMargin = 10;

  explicit QrCodeItem(QQuickItem *parent = nullptr);

  QString payload() const { return payload_; }
  void setPayload(const QString &payload);
  bool encoded() const { return matrix_.has_value(); }

 Q_SIGNALS:
  void payloadChanged();

 protected:
  void draw(QPainter &painter) override;

 private:
  QString payload_;
  std::optional<QrMatrix> matrix_;
};

}  // namespace velloran

/*
 * Encodes a payload into a module matrix with libqrencode and paints it on a white box. setPayload
 * does the encoding, so draw only reads the stored matrix and paints white alone when there is
 * none.
 */
#include "widgets/qr_code_item.h"

#include <QDebug>
#include <QQuickWindow>
#include <cmath>
#include <memory>

#include <qrencode.h>

namespace velloran {

std::optional<QrMatrix> encodeQrCode(const QString &payload) {
  const QByteArray bytes = payload.toUtf8();
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  // Null means the encoder failed; the unique_ptr frees the code on each return.
  if (!code || code->width <= 0) return std::nullopt;
  QrMatrix matrix;
  matrix.width = code->width;
  matrix.dark.resize(static_cast<size_t>(code->width) * code->width);
  // Bit 0 of each byte is the module's colour; the other bits describe its role.
  for (size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = code->data[i] & 1;
  return matrix;
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : PaintCounted(parent) {
  setAntialiasing(false);
  setImplicitSize(kSide, kSide);
}

void QrCodeItem::setPayload(const QString &payload) {
  if (payload == payload_) return;
  payload_ = payload;
  matrix_ = payload.isEmpty() ? std::nullopt : encodeQrCode(payload);
  if (!payload.isEmpty() && !matrix_)
    qWarning().noquote() << QStringLiteral("[QrCodeItem] The payload (%1 bytes) does not fit a QR code").arg(payload.toUtf8().size());
  update();
  Q_EMIT payloadChanged();
}

void QrCodeItem::draw(QPainter &painter) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Device pixels, so that every module covers whole pixels.
  const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // This undoes the painter's device scaling: one unit below is one physical pixel.
  painter.scale(1 / dpr, 1 / dpr);
  const int w = int(std::lround(width() * dpr));
  const int h = int(std::lround(height() * dpr));
  painter.fillRect(0, 0, w, h, Qt::white);
  if (!matrix_) return;
  const int margin = int(std::lround(kMargin * dpr));
  const int side = std::min(w, h) - 2 * margin;
  // Integer division keeps modules whole. At ratio 1, side is 220 - 20 = 200; a 29-module code
  // gets 200 / 29 = 6 pixels each, 174 in all, and starts at (220 - 174) / 2 = 23.
  const int module = side / matrix_->width;
  // Modules under one pixel cannot be drawn, so the box stays white.
  if (module < 1) return;
  const int x0 = (w - module * matrix_->width) / 2;
  const int y0 = (h - module * matrix_->width) / 2;
  for (int y = 0; y < matrix_->width; ++y)
    for (int x = 0; x < matrix_->width; ++x)
      if (matrix_->at(x, y)) painter.fillRect(x0 + x * module, y0 + y * module, module, module, Qt::black);
}

}  // namespace velloran

#include "utils/encoding.h"

#include <QCryptographicHash>
#include <QStringDecoder>

namespace velloran {
namespace {

// Value of each byte in either alphabet, or -1; the alphabets are masked per call.
struct Base64Table {
  signed char value[256];
  constexpr Base64Table() : value{} {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 26; ++i) {
      value['A' + i] = static_cast<signed char>(i);
      value['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(52 + i);
    value[static_cast<unsigned char>('+')] = 62;
    value[static_cast<unsigned char>('/')] = 63;
    value[static_cast<unsigned char>('-')] = 62;
    value[static_cast<unsigned char>('_')] = 63;
  }
};
constexpr Base64Table kBase64;

std::optional<QByteArray> decode(QByteArrayView text, bool allowStandard, bool allowUrlSafe) {
  const qsizetype n = text.size();
  if (n % 4 != 0) return std::nullopt;
  qsizetype pad = 0;
  if (n > 0 && text[n - 1] == '=') ++pad;
  if (n > 1 && text[n - 2] == '=') ++pad;
  const qsizetype symbols = n - pad;
  QByteArray out(symbols * 6 / 8, Qt::Uninitialized);
  char *dst = out.data();
  const auto *src = reinterpret_cast<const unsigned char *>(text.data());
  quint32 acc = 0;
  int bits = 0;
  for (qsizetype i = 0; i < symbols; ++i) {
    const unsigned char c = src[i];
    const int v = kBase64.value[c];
    if (v < 0) return std::nullopt;
    if ((!allowStandard && (c == '+' || c == '/')) || (!allowUrlSafe && (c == '-' || c == '_'))) return std::nullopt;
    acc = (acc << 6) | static_cast<quint32>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *dst++ = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Non-zero leftover bits mean a non-canonical final quantum; still accepted, as common decoders do.
  return out;
}

}  // namespace

std::optional<QByteArray> base64DecodeStrict(QByteArrayView text) { return decode(text, true, true); }

std::optional<QByteArray> base64DecodeStandardStrict(QByteArrayView text) { return decode(text, true, false); }

std::optional<QString> utf8DecodeStrict(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString out = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return out;
}

std::optional<QString> percentDecodeStrict(const QString &text, bool plusAsSpace) {
  if (!text.contains(u'%') && !(plusAsSpace && text.contains(u'+'))) return text;
  const QByteArray in = text.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return std::nullopt;
      const int hi = hex(in[i + 1]);
      const int lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.append(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (plusAsSpace && c == '+') {
      out.append(' ');
    } else {
      out.append(c);
    }
  }
  return utf8DecodeStrict(out);
}

QString toLowerHex(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

QString sha256Hex(QByteArrayView bytes) {
  return toLowerHex(QByteArrayView(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)));
}

QString sha256HexOfText(const QString &text) { return sha256Hex(QByteArrayView(text.toUtf8())); }

}  // namespace velloran

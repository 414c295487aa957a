#include "utils/encoding.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <type_traits>

namespace velloran {
namespace {

// Value of each character of an alphabet, or -1: both alphabets, or the standard one only.
struct Base64Table {
  signed char value[256];
  constexpr explicit Base64Table(bool allowUrlSafe) : value{} {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 26; ++i) {
      value['A' + i] = static_cast<signed char>(i);
      value['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(52 + i);
    value[static_cast<unsigned char>('+')] = 62;
    value[static_cast<unsigned char>('/')] = 63;
    if (allowUrlSafe) {
      value[static_cast<unsigned char>('-')] = 62;
      value[static_cast<unsigned char>('_')] = 63;
    }
  }
};
constexpr Base64Table kEitherAlphabet(true);
constexpr Base64Table kStandardAlphabet(false);

// Bytes or UTF-16 units; anything beyond ASCII is no symbol.
template <typename Char>
int symbolValue(const Base64Table &table, Char c) {
  const auto u = static_cast<std::make_unsigned_t<Char>>(c);
  return u < 0x80 ? table.value[u] : -1;
}

template <typename Char>
std::optional<QByteArray> decode(const Char *src, qsizetype n, const Base64Table &table) {
  if (n % 4 != 0) return std::nullopt;
  qsizetype pad = 0;
  if (n > 0 && src[n - 1] == Char('=')) ++pad;
  if (n > 1 && src[n - 2] == Char('=')) ++pad;
  const qsizetype symbols = n - pad;
  QByteArray out(symbols * 6 / 8, Qt::Uninitialized);
  char *dst = out.data();
  // Whole quanta four symbols at a time; the last, short one bit by bit.
  const qsizetype whole = symbols / 4 * 4;
  for (qsizetype i = 0; i < whole; i += 4) {
    const int a = symbolValue(table, src[i]);
    const int b = symbolValue(table, src[i + 1]);
    const int c = symbolValue(table, src[i + 2]);
    const int d = symbolValue(table, src[i + 3]);
    if ((a | b | c | d) < 0) return std::nullopt;
    const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
    dst[0] = static_cast<char>(v >> 16);
    dst[1] = static_cast<char>((v >> 8) & 0xFF);
    dst[2] = static_cast<char>(v & 0xFF);
    dst += 3;
  }
  quint32 acc = 0;
  int bits = 0;
  for (qsizetype i = whole; i < symbols; ++i) {
    const int v = symbolValue(table, src[i]);
    if (v < 0) return std::nullopt;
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

std::optional<QByteArray> base64DecodeStrict(QByteArrayView text) {
  return decode(text.data(), text.size(), kEitherAlphabet);
}

std::optional<QByteArray> base64DecodeStrict(QStringView text) {
  return decode(text.utf16(), text.size(), kEitherAlphabet);
}

std::optional<QByteArray> base64DecodeStandardStrict(QByteArrayView text) {
  return decode(text.data(), text.size(), kStandardAlphabet);
}

std::optional<QString> utf8DecodeStrict(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString out = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return out;
}

std::optional<QString> percentDecodeStrict(const QString &text, bool plusAsSpace) {
  if (!text.contains(u'%') && !(plusAsSpace && text.contains(u'+'))) return text;
  const QByteArray in = text.toUtf8();
  // Decoding never lengthens the text.
  QByteArray out(in.size(), Qt::Uninitialized);
  char *dst = out.data();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const char *src = in.constData();
  const qsizetype n = in.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = src[i];
    if (c == '%') {
      if (i + 2 >= n) return std::nullopt;
      const int hi = hex(src[i + 1]);
      const int lo = hex(src[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      *dst++ = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plusAsSpace && c == '+') {
      *dst++ = ' ';
    } else {
      *dst++ = c;
    }
  }
  return utf8DecodeStrict(QByteArrayView(out.constData(), dst - out.constData()));
}

QString toLowerHex(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

QString sha256Hex(QByteArrayView bytes) {
  return toLowerHex(QByteArrayView(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)));
}

QString sha256HexOfText(const QString &text) { return sha256Hex(QByteArrayView(text.toUtf8())); }

}  // namespace velloran

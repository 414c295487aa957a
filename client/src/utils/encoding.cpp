#include "utils/encoding.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QVarLengthArray>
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

// The length of what src decodes to, read as if extraPad "=" followed it; nothing when the
// length is not a multiple of four.
template <typename Char>
std::optional<qsizetype> decodedLength(const Char *src, qsizetype n, qsizetype extraPad) {
  const qsizetype total = n + extraPad;
  if (total % 4 != 0) return std::nullopt;
  auto at = [&](qsizetype i) { return i < n ? src[i] : Char('='); };
  qsizetype pad = 0;
  if (total > 0 && at(total - 1) == Char('=')) ++pad;
  if (total > 1 && at(total - 2) == Char('=')) ++pad;
  return (total - pad) * 6 / 8;
}

// Decodes into dst (room for decodedLength units, each holding one byte); false on a bad
// symbol. The bytes are ORed into seen.
template <typename Char, typename Out>
bool decodeInto(const Char *src, qsizetype n, const Base64Table &table, qsizetype extraPad, Out *dst, unsigned &seen) {
  const qsizetype total = n + extraPad;
  auto at = [&](qsizetype i) { return i < n ? src[i] : Char('='); };
  qsizetype pad = 0;
  if (total > 0 && at(total - 1) == Char('=')) ++pad;
  if (total > 1 && at(total - 2) == Char('=')) ++pad;
  const qsizetype symbols = total - pad;
  // Whole quanta four symbols at a time; the last, short one bit by bit. With padding added
  // the whole quanta lie within the text.
  const qsizetype whole = symbols / 4 * 4;
  unsigned bytes = 0;
  for (qsizetype i = 0; i < whole; i += 4) {
    const int a = symbolValue(table, src[i]);
    const int b = symbolValue(table, src[i + 1]);
    const int c = symbolValue(table, src[i + 2]);
    const int d = symbolValue(table, src[i + 3]);
    if ((a | b | c | d) < 0) return false;
    const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
    bytes |= v;
    dst[0] = static_cast<Out>((v >> 16) & 0xFF);
    dst[1] = static_cast<Out>((v >> 8) & 0xFF);
    dst[2] = static_cast<Out>(v & 0xFF);
    dst += 3;
  }
  // Each whole quantum's three bytes lie in its 24 bits: their high bits are bits 23, 15 and 7.
  seen |= (bytes & 0x808080u) ? 0x80u : 0u;
  quint32 acc = 0;
  int bits = 0;
  for (qsizetype i = whole; i < symbols; ++i) {
    const int v = symbolValue(table, at(i));
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<quint32>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      const unsigned byte = (acc >> bits) & 0xFF;
      seen |= byte;
      *dst++ = static_cast<Out>(byte);
    }
  }
  // Non-zero leftover bits mean a non-canonical final quantum; still accepted, as common decoders do.
  return true;
}

template <typename Char>
std::optional<QByteArray> decode(const Char *src, qsizetype n, const Base64Table &table, qsizetype extraPad = 0) {
  const auto length = decodedLength(src, n, extraPad);
  if (!length) return std::nullopt;
  QByteArray out(*length, Qt::Uninitialized);
  unsigned seen = 0;
  if (!decodeInto(src, n, table, extraPad, out.data(), seen)) return std::nullopt;
  return out;
}

// utf8DecodeStrict appended to out.
bool appendUtf8Strict(QByteArrayView bytes, TextBuffer &out) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const qsizetype start = out.size();
  out.resize(start + decoder.requiredSpace(bytes.size()));
  QChar *const begin = reinterpret_cast<QChar *>(out.data());
  const QChar *end = decoder.appendToBuffer(begin + start, bytes);
  if (decoder.hasError()) return false;
  out.resize(end - begin);
  return true;
}

// Percent-decoding without a copy: plain() when text has no escape (nor a "+" that counts),
// else decoded(the UTF-8 bytes it stands for), while they are on the stack. False on a bad
// escape.
template <typename Plain, typename Decoded>
bool withPercentDecoded(QStringView text, bool plusAsSpace, Plain plain, Decoded decoded) {
  bool escaped = false;
  bool ascii = true;
  for (QChar c : text) {
    escaped |= c == u'%' || (plusAsSpace && c == u'+');
    ascii &= c.unicode() < 0x80;
  }
  if (!escaped) {
    plain();
    return true;
  }
  // The UTF-8 bytes of the text: ASCII narrowed on the stack, anything else encoded.
  QVarLengthArray<char, 256> narrow;
  QByteArray encoded;
  QByteArrayView in;
  if (ascii) {
    narrow.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) narrow[i] = static_cast<char>(text[i].unicode());
    in = QByteArrayView(narrow.constData(), narrow.size());
  } else {
    encoded = text.toUtf8();
    in = QByteArrayView(encoded);
  }
  // Decoding never lengthens the text.
  QVarLengthArray<char, 256> out(in.size());
  char *dst = out.data();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const char *src = in.data();
  const qsizetype n = in.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = src[i];
    if (c == '%') {
      if (i + 2 >= n) return false;
      const int hi = hex(src[i + 1]);
      const int lo = hex(src[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *dst++ = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plusAsSpace && c == '+') {
      *dst++ = ' ';
    } else {
      *dst++ = c;
    }
  }
  decoded(QByteArrayView(out.constData(), dst - out.constData()));
  return true;
}

}  // namespace

std::optional<QByteArray> base64DecodeStrict(QByteArrayView text) {
  return decode(text.data(), text.size(), kEitherAlphabet);
}

std::optional<QByteArray> base64DecodeStrict(QStringView text) {
  return decode(text.utf16(), text.size(), kEitherAlphabet);
}

std::optional<QString> base64DecodeUtf8Padded(QStringView text) {
  const qsizetype extraPad = (4 - text.size() % 4) % 4;
  const auto length = decodedLength(text.utf16(), text.size(), extraPad);
  if (!length) return std::nullopt;
  // ASCII, the usual content, goes straight into the text: its UTF-8 reading is itself.
  QString out(*length, Qt::Uninitialized);
  unsigned seen = 0;
  if (!decodeInto(text.utf16(), text.size(), kEitherAlphabet, extraPad, reinterpret_cast<char16_t *>(out.data()), seen)) {
    return std::nullopt;
  }
  if (!(seen & 0x80)) return out;
  auto bytes = decode(text.utf16(), text.size(), kEitherAlphabet, extraPad);
  if (!bytes) return std::nullopt;
  return utf8DecodeStrict(QByteArrayView(*bytes));
}

bool base64DecodeStrict(QStringView text, ByteBuffer &out) {
  const auto length = decodedLength(text.utf16(), text.size(), 0);
  if (!length) return false;
  out.resize(*length);
  unsigned seen = 0;
  return decodeInto(text.utf16(), text.size(), kEitherAlphabet, 0, out.data(), seen);
}

bool appendBase64DecodedUtf8Padded(QStringView text, TextBuffer &out) {
  const qsizetype extraPad = (4 - text.size() % 4) % 4;
  const auto length = decodedLength(text.utf16(), text.size(), extraPad);
  if (!length) return false;
  const qsizetype start = out.size();
  out.resize(start + *length);
  unsigned seen = 0;
  if (!decodeInto(text.utf16(), text.size(), kEitherAlphabet, extraPad, out.data() + start, seen)) return false;
  if (!(seen & 0x80)) return true;
  ByteBuffer bytes(*length);
  decodeInto(text.utf16(), text.size(), kEitherAlphabet, extraPad, bytes.data(), seen);
  out.resize(start);
  return appendUtf8Strict(QByteArrayView(bytes.constData(), bytes.size()), out);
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
  return percentDecodeStrict(QStringView(text), plusAsSpace);
}

std::optional<QString> percentDecodeStrict(QStringView text, bool plusAsSpace) {
  std::optional<QString> out;
  const bool ok = withPercentDecoded(
      text, plusAsSpace, [&] { out = text.toString(); }, [&](QByteArrayView utf8) { out = utf8DecodeStrict(utf8); });
  if (!ok) return std::nullopt;
  return out;
}

bool appendPercentDecoded(QStringView text, bool plusAsSpace, TextBuffer &out) {
  bool decoded = true;
  const bool ok = withPercentDecoded(
      text, plusAsSpace, [&] { out.append(text.utf16(), text.size()); },
      [&](QByteArrayView utf8) { decoded = appendUtf8Strict(utf8, out); });
  return ok && decoded;
}

QString toLowerHex(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

QString sha256Hex(QByteArrayView bytes) {
  return toLowerHex(QByteArrayView(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)));
}

QString sha256HexOfText(const QString &text) { return sha256Hex(QByteArrayView(text.toUtf8())); }

}  // namespace velloran

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <optional>

namespace velloran {

// Strict base64: either alphabet ("+/" or "-_"), length a multiple of four, "=" padding
// required and only at the end. QByteArray::fromBase64 is too forgiving for this.
std::optional<QByteArray> base64DecodeStrict(QByteArrayView text);
// The same over text: anything beyond ASCII fails, as it would once encoded as UTF-8.
std::optional<QByteArray> base64DecodeStrict(QStringView text);
// The strict UTF-8 text of what the text decodes to with "=" appended up to a multiple of four
// (texts that drop their padding), without the copy.
std::optional<QString> base64DecodeUtf8Padded(QStringView text);

// Buffers for the share-link parsers' short values: decoding into one allocates nothing.
using ByteBuffer = QVarLengthArray<char, 512>;
using TextBuffer = QVarLengthArray<char16_t, 256>;

// base64DecodeStrict into out (replacing what it held); false where that gives nullopt.
bool base64DecodeStrict(QStringView text, ByteBuffer &out);
// base64DecodeUtf8Padded appended to out; false where that gives nullopt (out then undefined).
bool appendBase64DecodedUtf8Padded(QStringView text, TextBuffer &out);

// Standard alphabet only, padding required (signatures, payloads).
std::optional<QByteArray> base64DecodeStandardStrict(QByteArrayView text);

// Strict UTF-8 decode: malformed input gives nullopt.
std::optional<QString> utf8DecodeStrict(QByteArrayView bytes);

// Percent-decoding: every "%" must start a two-digit hex escape and the bytes must be
// valid UTF-8. With plusAsSpace "+" becomes a space (query values).
std::optional<QString> percentDecodeStrict(const QString &text, bool plusAsSpace = false);
std::optional<QString> percentDecodeStrict(QStringView text, bool plusAsSpace = false);
// percentDecodeStrict appended to out; false where that gives nullopt (out then undefined).
bool appendPercentDecoded(QStringView text, bool plusAsSpace, TextBuffer &out);

// Lower-case hexadecimal of bytes; SHA-256 of UTF-8 text as lower-case hex.
QString toLowerHex(QByteArrayView bytes);
QString sha256Hex(QByteArrayView bytes);
QString sha256HexOfText(const QString &text);

}  // namespace velloran

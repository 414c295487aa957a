/*
 * Turns text into base64 of its XORed bytes and back. XORing twice with one key restores the
 * input, so both directions go through xorBytes. smartDecrypt tests for JSON first and hands text
 * that fails to decode back unchanged.
 */
#include "services/backend/config_encryption.h"

#include "utils/encoding.h"
#include "utils/json.h"
#include "velloran_build_settings.h"

namespace velloran {

ConfigEncryption::ConfigEncryption(QByteArray key) : key_(std::move(key)) {}

ConfigEncryption ConfigEncryption::builtIn() { return ConfigEncryption(QByteArray(build::kConfigXorKey)); }

QByteArray ConfigEncryption::xorBytes(QByteArray bytes) const {
  const qsizetype n = key_.size();
  // The key repeats: with a 3-byte key, byte 4 is XORed with key byte 4 % 3 = 1.
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key_[i % n]);
  return bytes;
}

std::optional<QString> ConfigEncryption::decryptStrict(const QString &text) const {
  // With an empty key, i % n in xorBytes would divide by zero.
  if (key_.isEmpty()) return std::nullopt;
  for (QChar c : text) {
    if (c.unicode() > 0x7f) return std::nullopt;  // never in the base64 alphabet
  }
  auto raw = base64DecodeStandardStrict(QByteArrayView(text.toLatin1()));
  if (!raw) return std::nullopt;
  return utf8DecodeStrict(QByteArrayView(xorBytes(std::move(*raw))));
}

QString ConfigEncryption::decrypt(const QString &text) const { return decryptStrict(text).value_or(text); }

bool ConfigEncryption::isEncrypted(const QString &text) { return !parseJson(text).has_value(); }

QString ConfigEncryption::smartDecrypt(const QString &text) const {
  return isEncrypted(text) ? decrypt(text) : text;
}

QString ConfigEncryption::encrypt(const QString &plain) const {
  return QString::fromLatin1(xorBytes(plain.toUtf8()).toBase64());
}

}  // namespace velloran

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace velloran {

// Payload obfuscation shared with the publisher: standard base64 of the UTF-8 text after
// each byte i was XORed with key byte (i mod key length).
class ConfigEncryption {
 public:
  explicit ConfigEncryption(QByteArray key);
  static ConfigEncryption builtIn();  // the build's de-obfuscation key

  std::optional<QString> decryptStrict(const QString &text) const;  // nullopt on any error
  QString decrypt(const QString &text) const;                       // the input on any error
  static bool isEncrypted(const QString &text);                     // not valid JSON
  QString smartDecrypt(const QString &text) const;

  // The publisher's side, for tools and tests.
  QString encrypt(const QString &plain) const;

 private:
  QByteArray xorBytes(QByteArray bytes) const;
  QByteArray key_;
};

}  // namespace velloran

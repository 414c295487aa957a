/*
 * Turns a JSON payload and a 32-byte seed into a signed envelope. The payload is first XORed and
 * base64-encoded, then that text is joined with the key id, channel and issue time into one
 * message, which is signed; the same values then go into the JSON object. A verifier has to
 * rebuild the message byte for byte, so the message layout and the envelope members must change
 * together. The functions keep no state between calls, and the seed is passed in each time.
 */
#pragma once
// The publisher's side of the signed configuration, for the signing tool and the tests:
// Ed25519 key pairs, the signed message and the envelope. Header-only so unit tests can sign
// in-process without starting the tool.

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velloran::testsign {

struct KeyPair {
  QByteArray seed;       // 32-byte private seed
  QByteArray publicKey;  // 32-byte public key
};

// OpenSSL returns null for a seed that is not exactly 32 bytes long, which ends here as an
// exception.
inline KeyPair keyPairFromSeed(const QByteArray &seed) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char *>(seed.constData()),
                                   static_cast<size_t>(seed.size())),
      &EVP_PKEY_free);
  if (!key) throw std::runtime_error("bad Ed25519 seed");
  QByteArray pub(32, '\0');
  size_t len = 32;
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(pub.data()), &len) != 1) {
    throw std::runtime_error("cannot derive public key");
  }
  return {seed, pub};
}

// Only the seed is taken from the new key; the public half is derived again through
// keyPairFromSeed(), the same way as for a seed loaded later.
inline KeyPair generateKeyPair() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   &EVP_PKEY_CTX_free);
  // Must start as null: EVP_PKEY_keygen then allocates the key, and the unique_ptr below takes
  // ownership of it.
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    throw std::runtime_error("Ed25519 key generation failed");
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
  QByteArray seed(32, '\0');
  size_t len = 32;
  EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(seed.data()), &len);
  return keyPairFromSeed(seed);
}

// The seed must hold at least 32 bytes, since that length is passed on without looking at size().
// No digest is named in the init call because Ed25519 does its own hashing and signs the message
// in one go.
inline QByteArray sign(const QByteArray &seed, const QByteArray &message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char *>(seed.constData()), 32),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  QByteArray sig(64, '\0');
  size_t len = 64;
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                     reinterpret_cast<const unsigned char *>(message.constData()),
                     static_cast<size_t>(message.size())) != 1) {
    throw std::runtime_error("signing failed");
  }
  return sig;
}

inline QByteArray signedMessage(const QByteArray &kid, const QByteArray &channel, qint64 issuedAt,
                                const QByteArray &payload) {
  return "velloran-signed-config/v1\n" + kid + '\n' + channel + '\n' + QByteArray::number(issuedAt) + '\n' +
         payload;
}

// The key repeats over the data and must not be empty, as its size is the divisor. With the
// 15-byte key "velloranpayload", byte 0 meets 'v' and so does byte 15; a leading '{' (0x7b)
// becomes 0x7b ^ 0x76 = 0x0d. Applying the same XOR to the decoded bytes restores the input.
inline QByteArray obfuscate(const QByteArray &plain, const QByteArray &xorKey) {
  QByteArray bytes = plain;
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ xorKey[i % xorKey.size()]);
  return bytes.toBase64();
}

struct EnvelopeFields {
  QByteArray kid = "rc1";
  QByteArray channel = "stable";
  qint64 issuedAt = 1'700'000'000;
};

// The envelope as an ordered JSON object, so tests can alter single members before writing it.
inline nlohmann::ordered_json envelope(const QByteArray &seed, const QByteArray &payloadJson,
                                       const QByteArray &xorKey, const EnvelopeFields &f = {}) {
  // The signature covers this encoded text and not the plain JSON, so it can be checked before
  // anything is decoded.
  const QByteArray payload = obfuscate(payloadJson, xorKey);
  const QByteArray sig = sign(seed, signedMessage(f.kid, f.channel, f.issuedAt, payload)).toBase64();
  nlohmann::ordered_json env;
  env["format"] = "velloran-signed-config";
  env["v"] = 1;
  env["kid"] = f.kid.toStdString();
  env["channel"] = f.channel.toStdString();
  env["issued_at"] = f.issuedAt;
  env["payload"] = payload.toStdString();
  env["sig"] = sig.toStdString();
  return env;
}

}  // namespace velloran::testsign

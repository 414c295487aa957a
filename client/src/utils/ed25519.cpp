/*
 * Wraps the raw key in an OpenSSL key object and verifies the whole message in one call, turning
 * each failure into false.
 */
#include "utils/ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace velloran {

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature) {
  // Must come first: the calls below read exactly 32 and 64 bytes through bare pointers.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char *>(publicKey.data()), 32),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest stays null because Ed25519 does its own hashing.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Errors may be negative, so a plain truth test would accept them.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), 64,
                          reinterpret_cast<const unsigned char *>(message.data()),
                          static_cast<size_t>(message.size())) == 1;
}

}  // namespace velloran

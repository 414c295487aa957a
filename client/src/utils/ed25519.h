#pragma once

#include <QByteArrayView>

namespace velloran {

// RFC 8032 Ed25519 verification (OpenSSL EVP). False for a key that is not 32 bytes or a
// signature that is not 64 bytes; never throws.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

}  // namespace velloran

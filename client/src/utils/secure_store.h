#pragma once

#include <QString>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velloran {

// Outcome of one credential-store call. A read of an item that does not exist is ok with
// no value; error holds the store's own text when ok is false.
struct SecureStoreResult {
  bool ok = true;
  std::optional<QString> value;
  QString error;

  static SecureStoreResult success(std::optional<QString> v = std::nullopt) { return {true, std::move(v), {}}; }
  static SecureStoreResult failure(QString text) { return {false, std::nullopt, std::move(text)}; }
};

// The platform's credential store, one text item per key. Secrets never go anywhere else:
// when the store is unavailable the calls fail, there is no plaintext fallback.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<SecureStoreResult> read(const QString &key) = 0;
  virtual QCoro::Task<SecureStoreResult> write(const QString &key, const QString &value) = 0;
  // Deleting an item that does not exist succeeds.
  virtual QCoro::Task<SecureStoreResult> remove(const QString &key) = 0;

  // The process-wide store (the keychain unless a test installed another).
  static SecureStore &instance();
  static void setInstance(SecureStore *store);  // nullptr restores the keychain store
};

// QtKeychain: the macOS keychain, the Secret Service on Linux. Items live under one
// service name of the app's own.
class KeychainSecureStore final : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("Velloran"));
  QCoro::Task<SecureStoreResult> read(const QString &key) override;
  QCoro::Task<SecureStoreResult> write(const QString &key, const QString &value) override;
  QCoro::Task<SecureStoreResult> remove(const QString &key) override;

 private:
  QString service_;
};

// In-memory store for tests. The fail* flags make the matching calls fail with errorText;
// calls counts every call by kind ("read", "write", "remove").
class MemorySecureStore final : public SecureStore {
 public:
  QCoro::Task<SecureStoreResult> read(const QString &key) override;
  QCoro::Task<SecureStoreResult> write(const QString &key, const QString &value) override;
  QCoro::Task<SecureStoreResult> remove(const QString &key) override;

  std::map<QString, QString> items;
  bool failReads = false;
  bool failWrites = false;
  bool failRemoves = false;
  QString errorText = QStringLiteral("credential store unavailable");
  std::map<QString, int> calls;
};

class ScopedSecureStore {
 public:
  explicit ScopedSecureStore(SecureStore &store) { SecureStore::setInstance(&store); }
  ~ScopedSecureStore() { SecureStore::setInstance(nullptr); }
  ScopedSecureStore(const ScopedSecureStore &) = delete;
  ScopedSecureStore &operator=(const ScopedSecureStore &) = delete;
};

}  // namespace velloran

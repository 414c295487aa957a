/*
 * Reads, writes and deletes text items by key, either through QtKeychain or in a plain map. Each
 * keychain method configures one job and passes it to runJob, which turns the job's finished
 * signal into a coroutine result. SecureStore::instance() decides which store callers get.
 */
#include "utils/secure_store.h"

#include <memory>

#include <qt6keychain/keychain.h>

#include "utils/async.h"

namespace velloran {
namespace {

// Not owned. Null selects the keychain store, so whoever installs a store must reset this before
// destroying it.
SecureStore *g_store = nullptr;

// Starts a configured job and waits for its finished signal. The job deletes itself
// after it finished.
QCoro::Task<SecureStoreResult> runJob(QKeychain::Job *job, bool readsValue) {
  // Shared by this coroutine and the signal handler, so the result stays valid even after the job
  // has deleted itself.
  auto done = std::make_shared<Completion<SecureStoreResult>>();
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  QObject::connect(job, &QKeychain::Job::finished, job, [done, readsValue](QKeychain::Job *finished) {
    const auto error = finished->error();
    if (error == QKeychain::NoError) {
      if (readsValue) {
        // The cast holds only because read(), the one caller passing readsValue as true, creates a
        // ReadPasswordJob.
        done->complete(SecureStoreResult::success(static_cast<QKeychain::ReadPasswordJob *>(finished)->textData()));
      } else {
        done->complete(SecureStoreResult::success());
      }
    } else if (error == QKeychain::EntryNotFound) {
      // A missing item is an answer, not a failure: nothing to read, nothing to delete.
      done->complete(SecureStoreResult::success());
    } else {
      QString text = finished->errorString();
      if (text.isEmpty()) text = QStringLiteral("credential store error %1").arg(int(error));
      done->complete(SecureStoreResult::failure(text));
    }
  });
  // Started after the handler is connected, so the finished signal cannot be missed.
  job->start();
  co_return co_await *done;
}

}  // namespace

SecureStore &SecureStore::instance() {
  // An installed store wins on each call; the keychain object is built the first time none is
  // installed.
  if (g_store) return *g_store;
  static KeychainSecureStore keychain;
  return keychain;
}

void SecureStore::setInstance(SecureStore *store) { g_store = store; }

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<SecureStoreResult> KeychainSecureStore::read(const QString &key) {
  auto *job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  co_return co_await runJob(job, true);
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::write(const QString &key, const QString &value) {
  auto *job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setTextData(value);
  co_return co_await runJob(job, false);
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::remove(const QString &key) {
  auto *job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  co_return co_await runJob(job, false);
}

QCoro::Task<SecureStoreResult> MemorySecureStore::read(const QString &key) {
  // Counted before the failure check, so refused calls show up in the count as well.
  ++calls["read"];
  if (failReads) co_return SecureStoreResult::failure(errorText);
  auto it = items.find(key);
  if (it == items.end()) co_return SecureStoreResult::success();
  co_return SecureStoreResult::success(it->second);
}

QCoro::Task<SecureStoreResult> MemorySecureStore::write(const QString &key, const QString &value) {
  ++calls["write"];
  if (failWrites) co_return SecureStoreResult::failure(errorText);
  items[key] = value;
  co_return SecureStoreResult::success();
}

QCoro::Task<SecureStoreResult> MemorySecureStore::remove(const QString &key) {
  ++calls["remove"];
  if (failRemoves) co_return SecureStoreResult::failure(errorText);
  // Erasing an absent key does nothing and still reports success, as the keychain path does for
  // EntryNotFound.
  items.erase(key);
  co_return SecureStoreResult::success();
}

}  // namespace velloran

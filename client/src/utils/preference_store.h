#pragma once

#include <QString>
#include <map>
#include <optional>
#include <variant>

namespace velloran {

// The one key-value store of user settings and caches. Keys are used verbatim (they
// contain "@", "." and "/"). Reads of a key holding another type give nullopt.
class PreferenceStore {
 public:
  using Value = std::variant<QString, qint64, bool>;
  virtual ~PreferenceStore() = default;

  virtual std::optional<Value> value(const QString &key) const = 0;
  // Writes return false when the store could not persist the change.
  virtual bool setValue(const QString &key, const Value &value) = 0;
  virtual bool remove(const QString &key) = 0;

  bool contains(const QString &key) const { return value(key).has_value(); }
  std::optional<QString> getString(const QString &key) const;
  std::optional<qint64> getInt(const QString &key) const;
  std::optional<bool> getBool(const QString &key) const;
  bool setString(const QString &key, const QString &v) { return setValue(key, Value(v)); }
  bool setInt(const QString &key, qint64 v) { return setValue(key, Value(v)); }
  bool setBool(const QString &key, bool v) { return setValue(key, Value(v)); }

  // The process-wide store; tests install a MemoryPreferenceStore.
  static PreferenceStore &instance();
  static void setInstance(PreferenceStore *store);  // nullptr restores the default file store
};

// A JSON object in one file, rewritten atomically (QSaveFile) on every change.
// A missing or corrupt file reads as empty.
class JsonFilePreferenceStore final : public PreferenceStore {
 public:
  explicit JsonFilePreferenceStore(QString path);
  std::optional<Value> value(const QString &key) const override;
  bool setValue(const QString &key, const Value &value) override;
  bool remove(const QString &key) override;
  const QString &path() const { return path_; }

  static QString defaultPath();  // <app data>/preferences.json

 private:
  bool save() const;
  QString path_;
  std::map<QString, Value> values_;
};

// In-memory store for tests; failWrites makes every write report failure.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  std::optional<Value> value(const QString &key) const override;
  bool setValue(const QString &key, const Value &value) override;
  bool remove(const QString &key) override;

  bool failWrites = false;
  std::map<QString, Value> values;
};

class ScopedPreferenceStore {
 public:
  explicit ScopedPreferenceStore(PreferenceStore &store) { PreferenceStore::setInstance(&store); }
  ~ScopedPreferenceStore() { PreferenceStore::setInstance(nullptr); }
  ScopedPreferenceStore(const ScopedPreferenceStore &) = delete;
  ScopedPreferenceStore &operator=(const ScopedPreferenceStore &) = delete;
};

}  // namespace velloran

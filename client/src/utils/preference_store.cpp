/*
 * Keeps user preferences as typed values under string keys, in a JSON file or in memory only. The
 * typed getters all go through the virtual value(), so a store supplies just value(), setValue()
 * and remove(). The file store loads once in its constructor, answers reads from its map and
 * rewrites the whole file on each change. Both stores report a failed write with false and leave
 * their values as they were.
 */
#include "utils/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "utils/json.h"

namespace velloran {
namespace {
PreferenceStore *g_store = nullptr;
}

PreferenceStore &PreferenceStore::instance() {
  if (g_store) return *g_store;
  // Built at the first call without an installed store, so the file is not read if one is
  // installed before that.
  static JsonFilePreferenceStore store(JsonFilePreferenceStore::defaultPath());
  return store;
}

// Takes no ownership: the store must live until another, or nullptr for the file store, replaces
// it.
void PreferenceStore::setInstance(PreferenceStore *store) { g_store = store; }

std::optional<QString> PreferenceStore::getString(const QString &key) const {
  auto v = value(key);
  // A value of another type counts as absent and is not converted: a stored 1 gives nullopt from
  // getBool.
  if (v && std::holds_alternative<QString>(*v)) return std::get<QString>(*v);
  return std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const {
  auto v = value(key);
  if (v && std::holds_alternative<qint64>(*v)) return std::get<qint64>(*v);
  return std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const {
  auto v = value(key);
  if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
  return std::nullopt;
}

QString JsonFilePreferenceStore::defaultPath() {
  // Qt derives this directory from the application's names, so they must be set before the store
  // is first used.
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(dir.isEmpty() ? QDir::homePath() + "/.velloran" : dir).filePath("preferences.json");
}

JsonFilePreferenceStore::JsonFilePreferenceStore(QString path) : path_(std::move(path)) {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  auto doc = parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  // A missing, unreadable or malformed file leaves the store empty and raises no error.
  if (!doc || !doc->is_object()) return;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    const Json &v = it.value();
    // Only these three types have a form in Value; fractions, null and containers are skipped.
    if (v.is_string()) values_[key] = QString::fromStdString(v.get<std::string>());
    else if (v.is_boolean()) values_[key] = v.get<bool>();
    else if (v.is_number_integer()) values_[key] = static_cast<qint64>(v.get<std::int64_t>());
  }
}

std::optional<PreferenceStore::Value> JsonFilePreferenceStore::value(const QString &key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool JsonFilePreferenceStore::save() const {
  Json doc = Json::object();
  for (const auto &[key, v] : values_) {
    const std::string k = key.toStdString();
    if (std::holds_alternative<QString>(v)) doc[k] = std::get<QString>(v).toStdString();
    else if (std::holds_alternative<qint64>(v)) doc[k] = static_cast<std::int64_t>(std::get<qint64>(v));
    else doc[k] = std::get<bool>(v);
  }
  // The folder must exist before the file can be opened in it.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // QSaveFile writes to a temporary file that replaces the old one only in commit(), so each early
  // return below leaves the previous preferences on disk.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The store holds account-scoped data; keep it private to the user.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const std::string text = dumpJson(doc);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) return false;
  return file.commit();
}

bool JsonFilePreferenceStore::setValue(const QString &key, const Value &value) {
  // A copy taken before the change, so a failed save can put the map back in step with the file; a
  // key that was new is erased again.
  auto previous = this->value(key);
  values_[key] = value;
  if (save()) return true;
  if (previous) values_[key] = *previous;
  else values_.erase(key);
  return false;
}

bool JsonFilePreferenceStore::remove(const QString &key) {
  auto it = values_.find(key);
  // An absent key is already removed, so this succeeds without touching the file.
  if (it == values_.end()) return true;
  const Value previous = it->second;
  values_.erase(it);
  if (save()) return true;
  values_[key] = previous;
  return false;
}

std::optional<PreferenceStore::Value> MemoryPreferenceStore::value(const QString &key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool MemoryPreferenceStore::setValue(const QString &key, const Value &value) {
  // Tested before the map changes, so a simulated failure leaves the old value, as a failed save
  // does in the file store.
  if (failWrites) return false;
  values[key] = value;
  return true;
}

bool MemoryPreferenceStore::remove(const QString &key) {
  if (failWrites) return false;
  values.erase(key);
  return true;
}

}  // namespace velloran

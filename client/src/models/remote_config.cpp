/*
 * Reads the remote configuration from JSON into its records and writes them back. The fromJson
 * functions wrap readers in the anonymous namespace; those throw Unreadable on a wrong type, and
 * the wrapper turns the throw into nullopt. readConfig calls the nested readers directly rather
 * than through their fromJson, so a throw from one of them ends the whole read. Contact data and
 * the per-platform update entries take another path, where a bad member is dropped or defaulted
 * and nothing is thrown.
 */
#include "models/remote_config.h"

#include <QRegularExpression>
#include <QUrl>

#include "velloran_build_settings.h"

namespace velloran {
namespace {

// Thrown inside the strict readers; fromJson turns it into nullopt.
struct Unreadable {};

// The value must already be known to be a string: on another kind get<std::string>() throws
// nlohmann's own type error, which the handlers for Unreadable do not catch.
QString toQ(const Json &v) { return QString::fromStdString(v.get<std::string>()); }

// Any JSON value as text: strings as they are, everything else in its JSON form.
QString anyToText(const Json &v) { return v.is_string() ? toQ(v) : dumpJsonQ(v); }

// Treats an explicit null like a missing key, so the strict readers fall back to their defaults
// for both. The pointer leads into object and is valid only as long as that is.
const Json *present(const Json &object, const char *key) {
  const Json *v = findKey(object, key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<QString> strictText(const Json &object, const char *key) {
  const Json *v = present(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw Unreadable{};
  return toQ(*v);
}

bool strictBool(const Json &object, const char *key, bool fallback) {
  const Json *v = present(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) throw Unreadable{};
  return v->get<bool>();
}

qint64 strictInt(const Json &object, const char *key, qint64 fallback) {
  const Json *v = present(object, key);
  if (!v) return fallback;
  // A float is refused even when it is whole: 2 is read, 2.0 is not.
  if (!v->is_number_integer()) throw Unreadable{};
  // nlohmann stores large positive integers as unsigned, and get<std::int64_t>() would wrap them.
  // 9223372036854775808 is one above the limit and would otherwise turn negative.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw Unreadable{};
  }
  return v->get<std::int64_t>();
}

const Json *strictObject(const Json &object, const char *key) {
  const Json *v = present(object, key);
  if (v && !v->is_object()) throw Unreadable{};
  return v;
}

// An optional that holds an empty string is still written, so it does not come back as absent.
void putOptional(Json &out, const char *key, const std::optional<QString> &v) {
  if (v) out[key] = v->toStdString();
}

Announcement readAnnouncement(const Json &v) {
  if (!v.is_object()) throw Unreadable{};
  Announcement a;
  a.enabled = strictBool(v, "enabled", false);
  // The id may be of any kind: 42 becomes the text "42", so a numeric id does not make the
  // announcement unreadable.
  if (const Json *id = present(v, "id")) a.id = anyToText(*id);
  a.title = strictText(v, "title");
  a.content = strictText(v, "content");
  a.type = strictText(v, "type").value_or(QStringLiteral("info"));
  return a;
}

UpdateInfo readUpdate(const Json &v) {
  if (!v.is_object()) throw Unreadable{};
  UpdateInfo u;
  u.minVersion = strictText(v, "min_version");
  if (const Json *latest = strictObject(v, "latest")) {
    for (auto it = latest->begin(); it != latest->end(); ++it) {
      // An entry that is not an object is skipped without a throw; the other platforms are still
      // read.
      if (!it.value().is_object()) continue;
      u.latest[QString::fromStdString(it.key())] = PlatformUpdate::fromJsonLenient(it.value());
    }
  }
  u.changelog = strictText(v, "changelog");
  return u;
}

RoutingRules readRoutingRules(const Json &v) {
  if (!v.is_object()) throw Unreadable{};
  RoutingRules r;
  r.version = strictInt(v, "version", 1);
  r.url = strictText(v, "url").value_or(QString());
  // findKey is enough here, because a null fails the is_array test just as any other wrong kind
  // does.
  if (const Json *urls = findKey(v, "urls"); urls && urls->is_array()) {
    for (const Json &e : *urls) {
      if (e.is_string()) r.urls.append(toQ(e));
    }
  }
  if (const Json *sha = findKey(v, "sha256"); sha && sha->is_string()) r.sha256 = toQ(*sha);
  return r;
}

RemoteConfig readConfig(const Json &v) {
  if (!v.is_object()) throw Unreadable{};
  RemoteConfig c;
  c.configVersion = strictInt(v, "config_version", 1);
  if (const Json *domains = present(v, "domains")) {
    if (!domains->is_array()) throw Unreadable{};
    // Elements are not checked for kind: a number 5 is kept as the text "5". Only a domains value
    // that is not a list makes the read fail.
    for (const Json &e : *domains) c.domains.append(anyToText(e));
  }
  if (const Json *a = present(v, "announcement")) c.announcement = readAnnouncement(*a);
  if (const Json *u = present(v, "update")) c.update = readUpdate(*u);
  if (const Json *r = present(v, "routing_rules")) c.routingRules = readRoutingRules(*r);
  // No throw comes from a bad contact; the field just stays empty while the rest of the
  // configuration is kept.
  if (const Json *contact = findKey(v, "contact")) c.contact = ContactInfo::tryParse(*contact);
  return c;
}

}  // namespace

QString Announcement::fingerprint() const {
  // Presence decides, not content: an id that is set but empty is still used. Without an id, title
  // "A" and content "B" give "A", a line feed, then "B".
  if (id) return *id;
  return title.value_or(QString()) + u'\n' + content.value_or(QString());
}

std::optional<Announcement> Announcement::fromJson(const Json &value) {
  try {
    return readAnnouncement(value);
  } catch (const Unreadable &) {
    return std::nullopt;
  }
}

Json Announcement::toJson() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  putOptional(out, "id", id);
  putOptional(out, "title", title);
  putOptional(out, "content", content);
  out["type"] = type.toStdString();
  return out;
}

PlatformUpdate PlatformUpdate::fromJsonLenient(const Json &value) {
  PlatformUpdate p;
  if (auto v = optionalString(value, "version")) p.version = *v;
  p.url = optionalString(value, "url");
  if (const Json *f = findKey(value, "force"); f && f->is_boolean()) p.force = f->get<bool>();
  return p;
}

Json PlatformUpdate::toJson() const {
  Json out = Json::object();
  out["version"] = version.toStdString();
  putOptional(out, "url", url);
  out["force"] = force;
  return out;
}

std::optional<PlatformUpdate> UpdateInfo::getForPlatform() const {
  auto it = latest.find(QStringLiteral("macos"));
  if (it == latest.end()) return std::nullopt;
  return it->second;
}

std::optional<UpdateInfo> UpdateInfo::fromJson(const Json &value) {
  try {
    return readUpdate(value);
  } catch (const Unreadable &) {
    return std::nullopt;
  }
}

Json UpdateInfo::toJson() const {
  Json out = Json::object();
  putOptional(out, "min_version", minVersion);
  Json latestJson = Json::object();
  for (const auto &[platform, entry] : latest) latestJson[platform.toStdString()] = entry.toJson();
  // Written even when the map is empty, unlike the optional members around it.
  out["latest"] = std::move(latestJson);
  putOptional(out, "changelog", changelog);
  return out;
}

std::optional<RoutingRules> RoutingRules::fromJson(const Json &value) {
  try {
    return readRoutingRules(value);
  } catch (const Unreadable &) {
    return std::nullopt;
  }
}

Json RoutingRules::toJson() const {
  Json out = Json::object();
  out["version"] = version;
  out["url"] = url.toStdString();
  Json list = Json::array();
  for (const QString &u : urls) list.push_back(u.toStdString());
  out["urls"] = std::move(list);
  putOptional(out, "sha256", sha256);
  return out;
}

std::optional<QString> ContactInfo::originOf(const QString &text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return std::nullopt;
  if (url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
  if (url.hasQuery() || url.hasFragment()) return std::nullopt;
  if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
  return QStringLiteral("https://") + url.host() + u'/';
}

bool ContactInfo::isTelegramWebLink(const QString &text) {
  // One letter and then 4 to 31 letters, digits or underscores, so a handle has 5 to 32
  // characters. A further path segment or a query fails, since "/" and "?" are not in the set.
  static const QRegularExpression handle(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{4,31}$"));
  const QString prefix = QStringLiteral("https://") + QLatin1String(build::kTelegramWebHost) + u'/';
  if (!text.startsWith(prefix)) return false;
  return handle.match(text.mid(prefix.size())).hasMatch();
}

std::optional<ContactInfo> ContactInfo::tryParse(const Json &value) {
  if (!value.is_object()) return std::nullopt;
  const auto backup = optionalString(value, "backup_url");
  if (!backup) return std::nullopt;
  auto origin = originOf(*backup);
  // The backup address is the one required member; without an acceptable one there is no contact
  // at all.
  if (!origin) return std::nullopt;
  ContactInfo info;
  info.backupUrl = *origin;
  // A mirror that originOf refuses is left unset and does not spoil the contact.
  if (auto mirror = optionalString(value, "backup_mirror_url")) info.backupMirrorUrl = originOf(*mirror);
  const auto telegram = optionalString(value, "support_telegram_url");
  // The support link is never left out: a missing or unacceptable one is replaced by the built-in
  // address.
  info.supportTelegramUrl =
      telegram && isTelegramWebLink(*telegram) ? *telegram : QString::fromUtf8(build::kSupportFallbackUrl);
  return info;
}

ContactInfo ContactInfo::builtInDefault() {
  ContactInfo info;
  info.backupUrl = QString::fromUtf8(build::kContactBackupUrl);
  const QString mirror = QString::fromUtf8(build::kContactBackupMirrorUrl);
  // An empty build setting means there is no mirror, so the optional stays unset and toJson omits
  // the key.
  if (!mirror.isEmpty()) info.backupMirrorUrl = mirror;
  info.supportTelegramUrl = QString::fromUtf8(build::kSupportFallbackUrl);
  return info;
}

QString ContactInfo::backupHost() const { return QUrl(backupUrl).host(); }

Json ContactInfo::toJson() const {
  Json out = Json::object();
  out["backup_url"] = backupUrl.toStdString();
  putOptional(out, "backup_mirror_url", backupMirrorUrl);
  out["support_telegram_url"] = supportTelegramUrl.toStdString();
  return out;
}

std::optional<RemoteConfig> RemoteConfig::fromJson(const Json &value) {
  try {
    return readConfig(value);
  } catch (const Unreadable &) {
    return std::nullopt;
  }
}

Json RemoteConfig::toJson() const {
  Json out = Json::object();
  out["config_version"] = configVersion;
  Json list = Json::array();
  // Domains were turned into text when read, so a number in the source list is written back as a
  // string.
  for (const QString &d : domains) list.push_back(d.toStdString());
  out["domains"] = std::move(list);
  if (announcement) out["announcement"] = announcement->toJson();
  if (update) out["update"] = update->toJson();
  if (routingRules) out["routing_rules"] = routingRules->toJson();
  if (contact) out["contact"] = contact->toJson();
  return out;
}

}  // namespace velloran

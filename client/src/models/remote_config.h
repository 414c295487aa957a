#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "utils/json.h"

namespace velloran {

// The verified remote configuration and its records. Readers are strict: a value of the
// wrong type makes the whole configuration unreadable (fromJson gives nullopt); the few
// lenient members say so. toJson writes the same shape, leaving absent optionals out.

struct Announcement {
  bool enabled = false;
  std::optional<QString> id;
  std::optional<QString> title;
  std::optional<QString> content;
  QString type = QStringLiteral("info");

  // Identifies what the user dismissed: the id when there is one, else title and content.
  QString fingerprint() const;

  static std::optional<Announcement> fromJson(const Json &value);
  Json toJson() const;
  bool operator==(const Announcement &) const = default;
};

struct PlatformUpdate {
  QString version = QStringLiteral("0.0.0");
  std::optional<QString> url;
  bool force = false;

  // Entries of `latest` are read leniently: a member of the wrong type takes its default.
  static PlatformUpdate fromJsonLenient(const Json &value);
  Json toJson() const;
  bool operator==(const PlatformUpdate &) const = default;
};

struct UpdateInfo {
  std::optional<QString> minVersion;
  std::map<QString, PlatformUpdate> latest;
  std::optional<QString> changelog;

  std::optional<PlatformUpdate> getForPlatform() const;  // this client's entry ("macos")

  static std::optional<UpdateInfo> fromJson(const Json &value);
  Json toJson() const;
  bool operator==(const UpdateInfo &) const = default;
};

struct RoutingRules {
  qint64 version = 1;
  QString url;
  QStringList urls;               // lenient: only the text elements of a list
  std::optional<QString> sha256;  // lenient: absent unless a text

  static std::optional<RoutingRules> fromJson(const Json &value);
  Json toJson() const;
  bool operator==(const RoutingRules &) const = default;
};

struct ContactInfo {
  QString backupUrl;
  std::optional<QString> backupMirrorUrl;
  QString supportTelegramUrl;

  QString backupHost() const;

  // Never fails: nullopt unless the value is an object with an acceptable `backup_url`.
  static std::optional<ContactInfo> tryParse(const Json &value);
  // Stands in whenever the in-memory configuration has no contact.
  static ContactInfo builtInDefault();
  Json toJson() const;
  bool operator==(const ContactInfo &) const = default;

  // "https://<host>/" for an https URL with a host and nothing but an empty or "/" path.
  static std::optional<QString> originOf(const QString &text);
  static bool isTelegramWebLink(const QString &text);
};

struct RemoteConfig {
  qint64 configVersion = 1;
  QStringList domains;
  std::optional<Announcement> announcement;
  std::optional<UpdateInfo> update;
  std::optional<RoutingRules> routingRules;
  std::optional<ContactInfo> contact;

  static std::optional<RemoteConfig> fromJson(const Json &value);
  Json toJson() const;
  bool operator==(const RemoteConfig &) const = default;
};

// What the update dialog shows.
struct UpdateCheckResult {
  QString version;
  std::optional<QString> url;
  bool mandatory = false;
  std::optional<QString> changelog;
  bool operator==(const UpdateCheckResult &) const = default;
};

}  // namespace velloran

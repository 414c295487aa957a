/*
 * Builds the public invite link from a code and the configured website origin, or from an origin
 * the caller gives.
 */
#include "utils/invite_link.h"

#include <QUrl>

#include "velloran_build_settings.h"

namespace velloran {

QString buildNativeInviteLink(const QString &code) {
  return buildNativeInviteLink(code, QString::fromUtf8(build::kWebsiteOrigin));
}

QString buildNativeInviteLink(const QString &code, const QString &websiteOrigin) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) return QString();
  // Keeps only scheme and authority, so a path or query in the origin is dropped. The code is
  // escaped: " a+b " ends up as "a%2Bb".
  const QUrl origin(websiteOrigin);
  const QString base = origin.scheme() + QStringLiteral("://") + origin.authority(QUrl::FullyEncoded);
  return base + QStringLiteral("/?invite_code=") + QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
}

}  // namespace velloran

/*
 * Maps a platform word, matched without regard to case, to a fixed browser-like User-Agent string;
 * the form without arguments feeds in this client's own platform word.
 */
#include "services/backend/user_agent_utils.h"

#include "services/backend/client_version.h"

namespace velloran {

QString UserAgentUtils::userAgentFor(const QString &system) {
  const QString s = system.toLower();
  if (s == "macos") return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Safari/537.36");
  if (s == "android") return QStringLiteral("Mozilla/5.0 (Linux; Android 14; Mobile) AppleWebKit/537.36 Safari/537.36");
  if (s == "ios") return QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148");
  if (s == "windows") return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Safari/537.36");
  // Linux lands here along with every unlisted word, so a caller gets a usable string for any
  // input.
  return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Safari/537.36");
}

QString UserAgentUtils::userAgent() { return userAgentFor(ClientVersion::platformWord()); }

}  // namespace velloran

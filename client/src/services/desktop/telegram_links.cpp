/*
 * Builds an app link and a web link for a public name and opens the first one that works.
 * openTelegramCommunity makes both, and openTelegramLink tries them in order through one
 * UrlLauncher; an app link that cannot be parsed, is refused or throws leads on to the web link.
 */
#include "services/desktop/telegram_links.h"

#include <QUrl>

#include "utils/url_launcher.h"
#include "velloran_build_settings.h"

namespace velloran {
namespace {

std::optional<QUrl> parseLink(const QString &text) {
  // Strict mode makes a malformed link invalid instead of repairing it. Plain text can still parse
  // as a relative URL, hence the separate scheme test.
  QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// The encoded form is pure ASCII, so fromLatin1 loses nothing; a/b becomes a%2Fb and stays one
// value.
QString encodedHandle(const QString &handle) { return QString::fromLatin1(QUrl::toPercentEncoding(handle)); }

}  // namespace

QCoro::Task<bool> openTelegramLink(QString primary, QString fallback, UrlLauncher *launcher) {
  UrlLauncher &launch = launcher ? *launcher : UrlLauncher::instance();
  try {
    if (auto url = parseLink(primary)) {
      const bool opened = co_await launch.openExternal(*url);
      if (opened) co_return true;
    }
  } catch (...) {
    // A failed launch of the app link falls back to the web link.
  }
  try {
    auto url = parseLink(fallback);
    if (!url) co_return false;
    co_return co_await launch.openExternal(*url);
  } catch (...) {
    co_return false;
  }
}

QString telegramAppLink(const QString &handle) {
  return QStringLiteral("tg://resolve?domain=") + encodedHandle(handle);
}

QString telegramWebLink(const QString &handle) {
  return QStringLiteral("https://") + QString::fromUtf8(build::kTelegramWebHost) + QLatin1Char('/') +
         encodedHandle(handle);
}

QCoro::Task<bool> openTelegramCommunity(QString handle, UrlLauncher *launcher) {
  const QString app = telegramAppLink(handle);
  const QString web = telegramWebLink(handle);
  const bool opened = co_await openTelegramLink(app, web, launcher);
  co_return opened;
}

}  // namespace velloran

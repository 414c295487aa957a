/*
 * Sends links and Telegram handles to whichever opener is installed, or to the app-wide launcher
 * and Telegram opener when the slot is empty. The two slots are process-wide statics that the
 * setters overwrite and each open call reads anew, so a replacement takes effect from the next
 * call.
 */
#include "services/desktop/external_links.h"

#include <QUrlQuery>

#include "services/desktop/telegram_links.h"
#include "utils/url_launcher.h"

namespace velloran {

namespace {
// The app-wide launcher and Telegram opener (the app's link first, the web link as fallback).
QCoro::Task<bool> desktopOpen(QUrl url) { co_return co_await UrlLauncher::instance().openExternal(std::move(url)); }
QCoro::Task<bool> desktopCommunity(QString handle) { co_return co_await velloran::openTelegramCommunity(std::move(handle)); }

// Built on first use, so a setter that runs during static initialisation still finds a constructed
// slot.
ExternalLinks::Opener &opener() {
  static ExternalLinks::Opener value;
  return value;
}
ExternalLinks::CommunityOpener &communityOpener() {
  static ExternalLinks::CommunityOpener value;
  return value;
}
}  // namespace

QCoro::Task<bool> ExternalLinks::openExternal(QUrl url) {
  if (opener()) co_return co_await opener()(std::move(url));
  co_return co_await desktopOpen(std::move(url));
}

QCoro::Task<bool> ExternalLinks::openTelegramCommunity(QString handle) {
  if (communityOpener()) co_return co_await communityOpener()(std::move(handle));
  co_return co_await desktopCommunity(std::move(handle));
}

void ExternalLinks::setOpener(Opener value) { opener() = std::move(value); }
void ExternalLinks::setCommunityOpener(CommunityOpener value) { communityOpener() = std::move(value); }

QUrl ExternalLinks::telegramAppLink(const QString &handle) {
  QUrl url(QStringLiteral("tg://resolve"));
  QUrlQuery query;
  // Handle abc becomes the query domain=abc; the web link below carries it in the path instead.
  query.addQueryItem(QStringLiteral("domain"), handle);
  url.setQuery(query);
  return url;
}

QUrl ExternalLinks::telegramWebLink(const QString &handle) {
  return QUrl(QStringLiteral("https://t.me/") + handle);
}

}  // namespace velloran

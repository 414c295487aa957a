#pragma once

#include <functional>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace velloran {

// The two ways the shared components leave the app: opening a link in an external
// application, and opening a Telegram channel or group by its public handle. Both are
// replaceable: tests install recording fakes, the shell binds the app-wide openers.
class ExternalLinks {
 public:
  // Answers whether the system opened the link.
  using Opener = std::function<QCoro::Task<bool>(QUrl)>;
  using CommunityOpener = std::function<QCoro::Task<bool>(QString handle)>;

  static QCoro::Task<bool> openExternal(QUrl url);
  static QCoro::Task<bool> openTelegramCommunity(QString handle);

  // An empty function restores the desktop's opener.
  static void setOpener(Opener opener);
  static void setCommunityOpener(CommunityOpener opener);

  // The Telegram app's link that resolves a handle, and the web link of the same handle.
  static QUrl telegramAppLink(const QString &handle);
  static QUrl telegramWebLink(const QString &handle);
};

}  // namespace velloran

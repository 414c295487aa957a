#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace velloran {

class UrlLauncher;

// Opens primary in an external application; when that cannot be parsed or does not open, opens
// fallback and answers what the system said. launcher nullptr means the process-wide one.
QCoro::Task<bool> openTelegramLink(QString primary, QString fallback, UrlLauncher *launcher = nullptr);

// The Telegram app's link that resolves a public name, and the public web link of the same name.
QString telegramAppLink(const QString &handle);
QString telegramWebLink(const QString &handle);

// Opens a channel, group or bot by its public name: in the Telegram app, else in the browser.
QCoro::Task<bool> openTelegramCommunity(QString handle, UrlLauncher *launcher = nullptr);

}  // namespace velloran

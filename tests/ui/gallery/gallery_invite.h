#pragma once

#include <QString>
#include <functional>

class QQmlEngine;
class QQuickWindow;

// The referral page's pictures: the page with data, loading, failed and without codes, the
// dialog panel, both fund dialogs in their states, and the bank card tilted.
// save(name) writes the window's picture under that name; eachLook(draw) runs draw in every
// theme and language.
using EachLook = std::function<void(const std::function<void(const QString &tag, bool zh)> &draw)>;
bool renderInvitePictures(QQmlEngine &engine, QQuickWindow &window, const QString &qmlDir,
                          const std::function<bool(const QString &name)> &save, const EachLook &eachLook);

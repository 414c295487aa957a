#pragma once

#include <QString>

class QQmlEngine;
class QQuickWindow;

// The referral page's pictures: the page with data, loading, failed and without codes, the
// dialog panel, both fund dialogs in their states, and the bank card tilted.
bool renderInvitePictures(QQmlEngine &engine, QQuickWindow &window, const QString &qmlDir, const QString &outDir);

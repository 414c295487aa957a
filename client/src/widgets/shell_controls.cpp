/*
 * Supplies the shell's QML with its sidebar table, a way to hide the window and a way to open
 * Telegram handles. Both singletons are created on first use and never deleted; views reach them
 * through create(), and C++ code can also use ShellControls::instance().
 */
#include "widgets/shell_controls.h"

#include <QJSEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "services/desktop/external_links.h"

namespace velloran {

// kProfileTabIndex must keep matching the tab index of the "navProfile" entry, here 3.
const std::vector<DesktopNavEntry> &desktopNavEntries() {
  static const std::vector<DesktopNavEntry> entries{
      {0, QStringLiteral("power"), QStringLiteral("navHome"), QStringLiteral("Home")},
      {1, QStringLiteral("premium"), QStringLiteral("navPlan"), QStringLiteral("Plans")},
      {2, QStringLiteral("gift"), QStringLiteral("navInvite"), QStringLiteral("Invite")},
      {4, QStringLiteral("bell"), QStringLiteral("navAnnouncement"), QStringLiteral("Announcements")},
      {3, QStringLiteral("account"), QStringLiteral("navProfile"), QStringLiteral("Profile")},
  };
  return entries;
}

ShellControls &ShellControls::instance() {
  static ShellControls *controls = new ShellControls();
  return *controls;
}

ShellControls *ShellControls::create(QQmlEngine *, QJSEngine *) {
  auto *c = &instance();
  QJSEngine::setObjectOwnership(c, QJSEngine::CppOwnership);
  return c;
}

QVariantList ShellControls::navEntries() const {
  QVariantList list;
  for (const auto &e : desktopNavEntries())
    list.append(QVariantMap{{QStringLiteral("tabIndex"), e.tabIndex},
                            {QStringLiteral("icon"), e.icon},
                            {QStringLiteral("labelKey"), e.labelKey},
                            {QStringLiteral("fallback"), e.fallback}});
  return list;
}

void ShellControls::hideWindow(QQuickWindow *window) {
  if (window) window->hide();
  // Sent even when the window is null, so listeners can't take it as proof that one was hidden.
  Q_EMIT windowHidden();
}

TelegramCommunity *TelegramCommunity::create(QQmlEngine *, QJSEngine *) {
  static TelegramCommunity *community = new TelegramCommunity();
  QJSEngine::setObjectOwnership(community, QJSEngine::CppOwnership);
  return community;
}

void TelegramCommunity::open(const QString &handle) {
  // The call does not wait for the link to be handled; the callback is tied to this object and
  // drops the result.
  QCoro::connect(ExternalLinks::openTelegramCommunity(handle), this, [](bool) {});
}

}  // namespace velloran

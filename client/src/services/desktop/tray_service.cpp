/*
 * Keeps a tray icon, its tooltip and its context menu in step with the connection state and routes
 * menu clicks to bound actions. trayMenuItems turns the state into a list, TrayService hands the
 * list to a TrayBackend, and a click comes back as an item key through the callback given to
 * listen. init has to listen before the first icon update, because QtTrayBackend has no icon until
 * then. Exceptions from later icon, tooltip and menu calls are logged, while one from listen
 * leaves init.
 */
#include "services/desktop/tray_service.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "services/desktop/app_lifecycle_service.h"

namespace velloran {
namespace {

// Override set by setInstance. It is not owned here, so it must stay alive for as long as
// instance() may return it.
TrayService *g_tray = nullptr;

// The folder the Qt build copies client/assets into, beside the executable's data folder.
const QString kToolkitAssetFolder = QStringLiteral("qt_assets");

QString joinPath(const QStringList &parts) { return parts.join(QLatin1Char('/')); }

// The order of the tests matters: show is answered before the quitting test, so it stays enabled
// during a quit while the other items go grey. In the connecting state, connect is disabled and
// disconnect is enabled.
bool enabledFor(const QString &key, TrayConnectionState state, bool isQuitting) {
  if (key == QLatin1String("show")) return true;
  if (isQuitting) return false;
  if (key == QLatin1String("connect")) return state == TrayConnectionState::disconnected;
  if (key == QLatin1String("disconnect")) {
    return state == TrayConnectionState::connecting || state == TrayConnectionState::connected ||
           state == TrayConnectionState::disconnecting;
  }
  return true;  // proxy_settings, quit
}

}  // namespace

QList<TrayMenuItem> trayMenuItems(TrayConnectionState state, bool isQuitting) {
  auto item = [&](const QString &key, const QString &label) {
    return TrayMenuItem{key, label, enabledFor(key, state, isQuitting)};
  };
  return {
      item(QStringLiteral("show"), QStringLiteral("显示主窗口")),
      TrayMenuItem{},
      item(QStringLiteral("connect"), QStringLiteral("连接")),
      item(QStringLiteral("disconnect"), QStringLiteral("断开连接")),
      item(QStringLiteral("proxy_settings"), QStringLiteral("代理设置")),
      TrayMenuItem{},
      item(QStringLiteral("quit"), isQuitting ? QStringLiteral("退出中...") : QStringLiteral("退出")),
  };
}

QString trayToolTip(TrayConnectionState state) {
  return state == TrayConnectionState::connected ? QStringLiteral("Velloran - Connected")
                                                 : QStringLiteral("Velloran - Disconnected");
}

QStringList trayIconCandidates(const QString &executableDir, const QString &workingDir) {
  const QString assets = kToolkitAssetFolder;
  QStringList candidates;
  // Names form the outer loop, so the first name is looked for in all five places before the
  // second name gets a turn.
  for (const char *name : {"velloran_splash_logo.png", "app_icon.png", "app_icon.ico"}) {
    const QString file = QString::fromLatin1(name);
    candidates << joinPath({executableDir, "data", assets, "assets", "icons", file})
               << joinPath({executableDir, "..", "Frameworks", "App.framework", "Resources", assets, "assets", "icons",
                            file})
               << joinPath({executableDir, "..", "Frameworks", "App.framework", "Versions", "A", "Resources", assets,
                            "assets", "icons", file})
               << joinPath({workingDir, "assets", "icons", file})
               << joinPath({"assets", "icons", file});
  }
  return candidates;
}

QString resolveTrayIconPath(const QStringList &candidates, const std::function<bool(const QString &)> &exists) {
  for (const QString &candidate : candidates) {
    // Relative candidates, such as assets/icons/app_icon.png, are resolved against the process's
    // current directory.
    const QString absolute = QFileInfo(candidate).absoluteFilePath();
    if (exists(absolute)) {
      qInfo().noquote() << "[Tray] Found icon at: " + absolute;
      return absolute;
    }
  }
  qWarning().noquote() << "[Tray] CRITICAL: No icon file found in any candidate path!";
  qWarning().noquote() << "[Tray] Candidates were: " + candidates.join(QStringLiteral(", "));
  // value(0) gives an empty string for an empty list, where indexing would be out of range.
  return candidates.value(0);
}

// ---- Qt back end

struct QtTrayBackend::Impl {
  // Null until listen succeeds; the other backend methods test it first.
  std::unique_ptr<QSystemTrayIcon> icon;
  // QSystemTrayIcon does not take ownership of its context menu, so the menu has to be kept alive
  // here.
  std::unique_ptr<QMenu> menu;
  std::function<void(const QString &)> onItemClicked;
};

QtTrayBackend::QtTrayBackend() : d(std::make_unique<Impl>()) {}
QtTrayBackend::~QtTrayBackend() = default;

void QtTrayBackend::listen(std::function<void(const QString &key)> onItemClicked) {
  // Tested before any member changes, so a throw leaves the backend as it was and listen can be
  // called again.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    throw TrayUnavailableError("no system tray is available on this desktop");
  }
  d->onItemClicked = std::move(onItemClicked);
  d->icon = std::make_unique<QSystemTrayIcon>();
  d->icon->show();
}

void QtTrayBackend::setIcon(const QString &path) {
  if (!d->icon) throw TrayUnavailableError("the tray icon is not set up");
  const QIcon icon(path);
  if (icon.isNull()) throw std::runtime_error("cannot load " + path.toStdString());
  d->icon->setIcon(icon);
}

void QtTrayBackend::setToolTip(const QString &text) {
  if (!d->icon) throw TrayUnavailableError("the tray icon is not set up");
  d->icon->setToolTip(text);
}

void QtTrayBackend::setContextMenu(const QList<TrayMenuItem> &items) {
  // Without an icon this returns quietly, unlike setIcon and setToolTip, which throw.
  if (!d->icon) return;
  auto menu = std::make_unique<QMenu>();
  for (const TrayMenuItem &item : items) {
    if (item.isSeparator()) {
      menu->addSeparator();
      continue;
    }
    QAction *action = menu->addAction(item.label);
    action->setEnabled(item.enabled);
    const QString key = item.key;
    // The menu is the context object, so the connection ends with the menu. The key is captured by
    // value because item belongs to the caller's list.
    QObject::connect(action, &QAction::triggered, menu.get(), [this, key] {
      if (d->onItemClicked) d->onItemClicked(key);
    });
  }
  // The new menu is attached before the old one is given up, so the icon does not point at a
  // deleted menu.
  d->icon->setContextMenu(menu.get());
  // The old menu may still be the one the user has open; let the loop finish with it first.
  if (d->menu) d->menu.release()->deleteLater();
  // The old pointer was released above, so this assignment destroys nothing at once.
  d->menu = std::move(menu);
}

// ---- service

TrayService::TrayService(std::unique_ptr<TrayBackend> backend, QString executableDir, QString workingDir,
                         QObject *parent)
    : QObject(parent),
      backend_(std::move(backend)),
      executableDir_(std::move(executableDir)),
      workingDir_(std::move(workingDir)) {}

TrayService::~TrayService() = default;

TrayService &TrayService::instance() {
  if (g_tray) return *g_tray;
  static TrayService *tray = new TrayService();  // lives until the process ends
  return *tray;
}

void TrayService::setInstance(TrayService *tray) { g_tray = tray; }

TrayBackend &TrayService::backend() {
  if (!backend_) backend_ = std::make_unique<QtTrayBackend>();
  return *backend_;
}

void TrayService::init(Action showWindow, Action connect, Action disconnect, Action openProxySettings) {
  onShowWindow_ = std::move(showWindow);
  onConnect_ = std::move(connect);
  onDisconnect_ = std::move(disconnect);
  onOpenProxySettings_ = std::move(openProxySettings);
  onQuit_ = [] { return AppLifecycleService::instance().requestQuit(); };
  // A second init rebinds the actions but adds no second listener. The flag is set only after
  // listen returns, so a throw lets a later init try again.
  if (!isListening_) {
    // The backend holds the callback, and the QPointer turns null when the service is destroyed,
    // so a late click is dropped.
    QPointer<TrayService> self(this);
    backend().listen([self](const QString &key) {
      if (self) self->onTrayMenuItemClick(key);
    });
    isListening_ = true;
  }
  updateTrayIcon();
  updateTrayMenu();
}

void TrayService::updateConnectionState(TrayConnectionState state) {
  // During a quit the passed state gives way to quitting, so state_ stays in step with
  // isQuitting_.
  state_ = isQuitting_ ? TrayConnectionState::quitting : state;
  updateTrayIcon();
  updateTrayMenu();
}

void TrayService::markQuitting() {
  // Only the first call saves the state; a repeat would save quitting itself. From connected, two
  // calls followed by cancelQuitting still end in connected.
  if (!isQuitting_) stateBeforeQuitting_ = state_;
  isQuitting_ = true;
  state_ = TrayConnectionState::quitting;
  updateTrayMenu();
}

void TrayService::cancelQuitting() {
  isQuitting_ = false;
  state_ = stateBeforeQuitting_.value_or(TrayConnectionState::disconnected);
  stateBeforeQuitting_.reset();
  updateTrayMenu();
}

void TrayService::onTrayMenuItemClick(const QString &key) {
  auto run = [](const Action &action) {
    // Actions left out of init are empty functions, and calling an empty std::function throws.
    if (action) action();
  };
  if (key == QLatin1String("show")) return run(onShowWindow_);
  if (key == QLatin1String("connect")) return run(onConnect_);
  if (key == QLatin1String("disconnect")) return run(onDisconnect_);
  if (key == QLatin1String("proxy_settings")) return run(onOpenProxySettings_);
  // Unknown keys end here, as do quit clicks while a quit is queued or under way.
  if (key != QLatin1String("quit") || isQuitting_ || quitPending_) return;
  quitPending_ = true;
  // The zero timer starts the quit from the event loop, after the menu's click handler has
  // returned. With this as context, the call is dropped if the service is destroyed first.
  QTimer::singleShot(0, this, [this] {
    quitPending_ = false;
    if (onQuit_) onQuit_();  // runs on by itself
  });
}

void TrayService::updateTrayIcon() {
  // The search runs once and its answer is kept, even when it is only the fallback path.
  if (!iconPath_) {
    const QString exeDir = executableDir_.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir_;
    const QString cwd = workingDir_.isEmpty() ? QDir::currentPath() : workingDir_;
    iconPath_ = resolveTrayIconPath(trayIconCandidates(exeDir, cwd),
                                    [](const QString &path) { return QFileInfo::exists(path); });
  }
  qInfo().noquote() << "[Tray] Setting icon: " + *iconPath_;
  // Icon and tooltip have separate try blocks, so a failed icon does not stop the tooltip from
  // being set.
  try {
    backend().setIcon(*iconPath_);
  } catch (const std::exception &error) {
    qWarning().noquote() << "[Tray] Set icon error: " + QString::fromStdString(error.what());
  }
  try {
    backend().setToolTip(trayToolTip(state_));
  } catch (const std::exception &) {
    qWarning().noquote() << "[Tray] setToolTip not supported on this platform";
  }
}

void TrayService::updateTrayMenu() {
  // Stored before the backend call, so menu() returns the new list even if the backend throws.
  menu_ = trayMenuItems(state_, isQuitting_);
  try {
    backend().setContextMenu(menu_);
  } catch (const std::exception &error) {
    qWarning().noquote() << "[Tray] Set menu error: " + QString::fromStdString(error.what());
  }
}

}  // namespace velloran

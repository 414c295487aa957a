#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace velloran {

enum class TrayConnectionState { disconnected, connecting, connected, disconnecting, quitting };

struct TrayMenuItem {
  QString key;  // empty for a separator
  QString label;
  bool enabled = false;
  bool isSeparator() const { return key.isEmpty(); }
  bool operator==(const TrayMenuItem &) const = default;
};

// The context menu for a state, top to bottom.
QList<TrayMenuItem> trayMenuItems(TrayConnectionState state, bool isQuitting);
QString trayToolTip(TrayConnectionState state);

// Where the icon file may be, in search order: three file names, five places each.
QStringList trayIconCandidates(const QString &executableDir, const QString &workingDir);
// The first candidate that exists (absolute), else the first candidate unchanged.
QString resolveTrayIconPath(const QStringList &candidates, const std::function<bool(const QString &)> &exists);

class TrayUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform's tray icon service. Operations may raise.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // Registers the one listener of menu clicks (by item key); raises when there is no tray host.
  virtual void listen(std::function<void(const QString &key)> onItemClicked) = 0;
  virtual void setIcon(const QString &path) = 0;
  virtual void setToolTip(const QString &text) = 0;
  virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
};

// QSystemTrayIcon with a QMenu. Without a system tray (headless sessions) listen() raises.
class QtTrayBackend final : public TrayBackend {
 public:
  QtTrayBackend();
  ~QtTrayBackend() override;
  void listen(std::function<void(const QString &key)> onItemClicked) override;
  void setIcon(const QString &path) override;
  void setToolTip(const QString &text) override;
  void setContextMenu(const QList<TrayMenuItem> &items) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// The menu-bar icon: icon, tooltip and context menu in step with the connection state, and
// the menu's items routed to the actions its users bind. The quit item always asks the
// lifecycle service to quit.
class TrayService : public QObject {
  Q_OBJECT

 public:
  using Action = std::function<void()>;
  using QuitAction = std::function<QCoro::Task<>()>;

  // backend: nullptr makes a QtTrayBackend on the first init. executableDir / workingDir:
  // empty means the running program's.
  explicit TrayService(std::unique_ptr<TrayBackend> backend = nullptr, QString executableDir = {},
                       QString workingDir = {}, QObject *parent = nullptr);
  ~TrayService() override;

  static TrayService &instance();
  static void setInstance(TrayService *tray);  // nullptr restores the process-wide one

  void init(Action showWindow, Action connect = {}, Action disconnect = {}, Action openProxySettings = {});
  void updateConnectionState(TrayConnectionState state);
  void markQuitting();
  void cancelQuitting();
  void onTrayMenuItemClick(const QString &key);

  // The quit item's action; init() sets it to the lifecycle service's requestQuit. Tests set
  // their own after init.
  void setQuitAction(QuitAction quit) { onQuit_ = std::move(quit); }

  TrayConnectionState state() const { return state_; }
  bool isQuitting() const { return isQuitting_; }
  bool quitPending() const { return quitPending_; }
  bool isListening() const { return isListening_; }
  std::optional<QString> iconPath() const { return iconPath_; }
  // The menu as last built.
  QList<TrayMenuItem> menu() const { return menu_; }

 private:
  void updateTrayIcon();
  void updateTrayMenu();
  TrayBackend &backend();

  Action onConnect_;
  Action onDisconnect_;
  Action onShowWindow_;
  Action onOpenProxySettings_;
  QuitAction onQuit_;
  TrayConnectionState state_ = TrayConnectionState::disconnected;
  std::optional<TrayConnectionState> stateBeforeQuitting_;
  bool isQuitting_ = false;
  bool quitPending_ = false;
  bool isListening_ = false;
  std::optional<QString> iconPath_;

  std::unique_ptr<TrayBackend> backend_;
  QString executableDir_;
  QString workingDir_;
  QList<TrayMenuItem> menu_;
};

}  // namespace velloran

#pragma once

#include <vector>

#include <QObject>
#include <QString>
#include <QQuickWindow>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;


namespace velloran {

// One sidebar entry: the tab it opens and how it is labelled.
struct DesktopNavEntry {
  int tabIndex;
  QString icon;         // AppIcon name
  QString labelKey;     // text table key
  QString fallback;     // label when no table is in scope
};
// The five entries in sidebar order. The order differs from the tab indexes: Announcements
// sits above Profile.
const std::vector<DesktopNavEntry> &desktopNavEntries();
inline constexpr int kProfileTabIndex = 3;
inline constexpr double kDesktopNavWidth = 224;

// The sidebar table and the window's hide action for views (QML name `ShellControls`).
class ShellControls : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QVariantList navEntries READ navEntries CONSTANT)
  Q_PROPERTY(int profileTabIndex READ profileTabIndex CONSTANT)
 public:
  static ShellControls &instance();
  static ShellControls *create(QQmlEngine *, QJSEngine *);

  QVariantList navEntries() const;
  int profileTabIndex() const { return kProfileTabIndex; }
  // Hides the window; the app keeps running in the tray and nothing else changes.
  Q_INVOKABLE void hideWindow(QQuickWindow *window);

 Q_SIGNALS:
  void windowHidden();

 private:
  explicit ShellControls(QObject *parent = nullptr) : QObject(parent) {}
};

// The two Telegram links of the community strip (QML name `TelegramCommunity`).
class TelegramCommunity : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString noticeChannel READ noticeChannel CONSTANT)
  Q_PROPERTY(QString communityGroup READ communityGroup CONSTANT)
 public:
  static constexpr const char kNoticeChannel[] = "velloran_news";
  static constexpr const char kCommunityGroup[] = "velloran_community";

  static TelegramCommunity *create(QQmlEngine *, QJSEngine *);
  QString noticeChannel() const { return QString::fromLatin1(kNoticeChannel); }
  QString communityGroup() const { return QString::fromLatin1(kCommunityGroup); }
  // Opens the handle and ignores the answer.
  Q_INVOKABLE void open(const QString &handle);

 private:
  explicit TelegramCommunity(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran

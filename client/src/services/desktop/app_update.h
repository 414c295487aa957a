#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "utils/async.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// What the update check found: the newest version, its download page, whether it is required.
struct AppUpdateOffer {
  QString version;
  std::optional<QString> url;
  bool mandatory = false;
  std::optional<QString> changelog;
};

// The "label vX.Y.Z" line; " v--" stands for a version that is unknown or blank.
QString appVersionText(const QString &label, const QString &version, bool uppercase);
// A download link is opened only when it parses, uses https and names a host.
bool isAcceptableDownloadUrl(const QString &url);

// The app's own version from the platform's package information, read once per process and
// shared by every reader (QML name `AppVersion`).
class AppVersion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString version READ version NOTIFY versionChanged)
  Q_PROPERTY(bool available READ available NOTIFY versionChanged)
 public:
  using Reader = std::function<QCoro::Task<QString>()>;
  static AppVersion &instance();
  static AppVersion *create(QQmlEngine *, QJSEngine *);

  // The version, read at the first call; a failed read fails every waiter.
  QCoro::Task<QString> packageVersion();
  // Starts the read without waiting (the first view that shows the version).
  Q_INVOKABLE void ensureLoaded();
  QString version() const { return version_; }
  bool available() const { return available_; }
  Q_INVOKABLE QString format(const QString &label, const QString &version, bool uppercase) const {
    return appVersionText(label, version, uppercase);
  }

  // Tests: a different source, and forgetting the cached read.
  void setReader(Reader reader);
  void reset();

 Q_SIGNALS:
  void versionChanged();

 private:
  explicit AppVersion(QObject *parent = nullptr);
  QCoro::Task<QString> read();
  Reader reader_;
  std::shared_ptr<Completion<QString>> request_;
  QString version_;
  bool available_ = false;
};

// One entry point for update checks, manual or automatic, with at most one at a time. An
// update opens the update dialog (the check stays in progress until it closes); a manual check
// reports "up to date" or a failure in a snack bar; an automatic one says nothing else.
// QML name `AppUpdate`.
class AppUpdateCoordinator : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppUpdate)
  QML_SINGLETON
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
 public:
  // Compares the running version with the published one; throws when it cannot tell.
  using Checker = std::function<QCoro::Task<std::optional<AppUpdateOffer>>(QString currentVersion, bool automatic)>;
  // Shows the dialog for an offer and completes when it has closed.
  using DialogShower = std::function<QCoro::Task<>(AppUpdateOffer)>;

  static AppUpdateCoordinator &instance();
  static AppUpdateCoordinator *create(QQmlEngine *, QJSEngine *);

  // context: the view that asked; when it is gone after the check, nothing is shown. A null
  // context means the caller does not go away (the gate's automatic check).
  QCoro::Task<> checkAppUpdate(bool automatic = false, QPointer<QObject> context = {}, bool hasContext = false);
  // For views: a fire-and-forget manual check bound to the asking item.
  Q_INVOKABLE void checkFromView(QObject *view);

  bool checking() const { return checking_; }
  // Empty functions restore the defaults (the remote configuration's check, the bound dialog).
  void setChecker(Checker checker);
  void setDialogShower(DialogShower shower);
  // The interface's update dialog, bound when the interface starts.
  void setDefaultDialogShower(DialogShower shower);

 Q_SIGNALS:
  void checkingChanged();

 private:
  explicit AppUpdateCoordinator(QObject *parent = nullptr);
  void setChecking(bool on);
  Checker checker_;
  DialogShower shower_;
  DialogShower defaultShower_;
  bool checking_ = false;
};

// The state of an open update dialog: opening (the link is being opened) and failed (the last
// attempt failed). QML creates one per dialog.
class AppUpdateDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
  Q_PROPERTY(bool mandatory READ mandatory WRITE setMandatory NOTIFY changed)
  Q_PROPERTY(bool opening READ opening NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
 public:
  explicit AppUpdateDialogState(QObject *parent = nullptr) : QObject(parent) {}
  QString url() const { return url_; }
  void setUrl(const QString &url);
  bool mandatory() const { return mandatory_; }
  void setMandatory(bool on);
  bool opening() const { return opening_; }
  bool failed() const { return failed_; }

  // "Update Now".
  Q_INVOKABLE void download();
  QCoro::Task<> runDownload();

 Q_SIGNALS:
  void changed();
  // A successful attempt on an optional update: the dialog closes.
  void closeRequested();

 private:
  QString url_;
  bool mandatory_ = false;
  bool opening_ = false;
  bool failed_ = false;
};

}  // namespace velloran

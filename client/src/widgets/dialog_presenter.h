#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QAbstractListModel>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "utils/async.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// Tone of a confirmation's primary button.
namespace VelloranActionTone {
Q_NAMESPACE
QML_ELEMENT
enum Value { Primary, Danger };
Q_ENUM_NS(Value)
}  // namespace VelloranActionTone

struct ActionDialogOptions {
  QString icon;  // glyph name of AppIcon
  QString title;
  QString message;
  QString primaryLabel;
  QString secondaryLabel;
  VelloranActionTone::Value primaryTone = VelloranActionTone::Primary;
  QString supportingMessage;  // optional; blank shows nothing
};

// Modal dialogs for the whole interface. C++ state objects co_await the answer; the QML
// host (VelloranDialogHost) shows each open dialog over a dimmed, blurring barrier.
//
// A dialog component declares `property int dialogId` (the host sets it) and closes itself
// with DialogPresenter.close(dialogId, value) or DialogPresenter.dismiss(dialogId).
class DialogPresenter : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)
  Q_PROPERTY(int topDialogId READ topDialogId NOTIFY openCountChanged)

 public:
  enum Role { DialogIdRole = Qt::UserRole + 1, SourceRole, PropertiesRole, BarrierDismissibleRole, ClosingRole, SheetRole };

  static DialogPresenter &instance();
  static DialogPresenter *create(QQmlEngine *, QJSEngine *);

  // Opens the dialog component and completes with the value it was closed with; no value
  // when it was dismissed (barrier, Escape, close button).
  QCoro::Task<std::optional<QVariant>> showDialog(QUrl source, QVariantMap properties = {},
                                                  bool barrierDismissible = true);
  // The one confirmation: "primary", "secondary" or no value.
  QCoro::Task<std::optional<QString>> showActionDialog(ActionDialogOptions options);

  // Without waiting (QML callers and tests): the id of the opened dialog. A dialog that is not
  // dismissible refuses every dismissal (barrier, Escape, dismissTop); only close() ends it.
  int open(const QUrl &source, const QVariantMap &properties = {}, bool barrierDismissible = true,
           bool dismissible = true);
  int openActionDialog(const ActionDialogOptions &options);
  // A view that brings its own modal surface (a bottom sheet with its barrier): the host gives
  // it the whole window and draws no barrier, blur or frame of its own. It closes itself with
  // close() or dismiss() like any dialog.
  int openSheet(const QUrl &source, const QVariantMap &properties = {});
  // Switches whether the dialog may be dismissed (its barrier included; a barrier opened as not
  // dismissible stays so). close() always passes.
  Q_INVOKABLE void setDismissible(int dialogId, bool dismissible);
  // The answer of a dialog; nullptr for an unknown id.
  std::shared_ptr<Completion<std::optional<QVariant>>> answer(int dialogId) const;

  Q_INVOKABLE void close(int dialogId, const QVariant &value);
  Q_INVOKABLE void dismiss(int dialogId);
  // Pops the top dialog with no value, if there is one.
  Q_INVOKABLE void dismissTop();
  // A tap on a dialog's barrier: dismisses it when its barrier is dismissible.
  Q_INVOKABLE void barrierTapped(int dialogId);
  // The host calls this when a closed dialog's exit transition has ended.
  Q_INVOKABLE void release(int dialogId);

  Q_INVOKABLE double shellWidth(double preferredWidth, double screenWidth) const;
  Q_INVOKABLE double maxShellHeight(double screenHeight) const;
  Q_INVOKABLE bool headerStacked(bool hasHeaderActions, double textScale, double headerWidth, double titleWidth,
                                 double titleRoom) const;

  int openCount() const;
  int topDialogId() const;  // -1 when none is open

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void openCountChanged();
  // A closed dialog's view is gone (its exit transition ended).
  void released(int dialogId);

 private:
  explicit DialogPresenter(QObject *parent = nullptr);
  struct Entry {
    int id;
    QUrl source;
    QVariantMap properties;
    bool barrierDismissible;  // as opened; the barrier dismisses only while dismissible too
    bool dismissible = true;
    bool closing = false;
    std::shared_ptr<Completion<std::optional<QVariant>>> answer;
    bool sheet = false;
  };
  int add(Entry entry);
  int rowOf(int dialogId) const;
  void finish(int dialogId, std::optional<QVariant> value);

  std::vector<Entry> entries_;
  int nextId_ = 1;
};

}  // namespace velloran

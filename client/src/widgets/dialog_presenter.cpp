/*
 * Keeps the shown dialogs as rows of a list model, newest last, each with a shared Completion for
 * its answer. Opening appends a row; close() and dismiss() both end in finish(), which marks the
 * row as closing and completes the answer. The row itself stays until release() is called, so the
 * view can still draw the exit. Ids, not row numbers, identify a dialog between calls, because
 * removing a row shifts those after it.
 */
#include "widgets/dialog_presenter.h"

#include <QJSEngine>

#include "widgets/dialog_geometry.h"
#include "widgets/qml_url.h"

namespace velloran {

DialogPresenter::DialogPresenter(QObject *parent) : QAbstractListModel(parent) {}

DialogPresenter &DialogPresenter::instance() {
  static DialogPresenter *presenter = new DialogPresenter();  // lives as long as the process
  return *presenter;
}

DialogPresenter *DialogPresenter::create(QQmlEngine *, QJSEngine *) {
  auto *presenter = &instance();
  // Without this the QML engine could take ownership and delete the instance that C++ callers
  // share.
  QJSEngine::setObjectOwnership(presenter, QJSEngine::CppOwnership);
  return presenter;
}

int DialogPresenter::open(const QUrl &source, const QVariantMap &properties, bool barrierDismissible,
                          bool dismissible) {
  return add(Entry{nextId_++, source, properties, barrierDismissible, dismissible, false,
                   std::make_shared<Completion<std::optional<QVariant>>>()});
}

int DialogPresenter::openSheet(const QUrl &source, const QVariantMap &properties) {
  // A sheet can be dismissed by its barrier from the start; setDismissible() can still block that
  // later.
  Entry entry{nextId_++, source, properties, true, true, false, std::make_shared<Completion<std::optional<QVariant>>>()};
  entry.sheet = true;
  return add(std::move(entry));
}

int DialogPresenter::add(Entry entry) {
  // The dialog's own properties carry its id, the handle that close(), dismiss() and release()
  // expect.
  entry.properties.insert(QStringLiteral("dialogId"), entry.id);
  const int row = static_cast<int>(entries_.size());
  beginInsertRows({}, row, row);
  entries_.push_back(std::move(entry));
  endInsertRows();
  Q_EMIT openCountChanged();
  return entries_.back().id;
}

QCoro::Task<std::optional<QVariant>> DialogPresenter::showDialog(QUrl source, QVariantMap properties,
                                                                 bool barrierDismissible) {
  // The coroutine holds its own share of the completion, so the wait survives release() erasing
  // the entry.
  auto result = answer(open(source, properties, barrierDismissible));
  co_return co_await *result;
}

int DialogPresenter::openActionDialog(const ActionDialogOptions &o) {
  const QVariantMap properties{
      {QStringLiteral("icon"), o.icon},
      {QStringLiteral("title"), o.title},
      {QStringLiteral("message"), o.message},
      {QStringLiteral("primaryLabel"), o.primaryLabel},
      {QStringLiteral("secondaryLabel"), o.secondaryLabel},
      {QStringLiteral("primaryTone"), static_cast<int>(o.primaryTone)},
      {QStringLiteral("supportingMessage"), o.supportingMessage},
  };
  return open(velloranQmlUrl(QStringLiteral("widgets/VelloranActionDialog.qml")), properties, true);
}

QCoro::Task<std::optional<QString>> DialogPresenter::showActionDialog(ActionDialogOptions options) {
  auto result = answer(openActionDialog(options));
  const std::optional<QVariant> value = co_await *result;
  // No value means the dialog was dismissed, which stays distinct from a button's answer, even an
  // empty string.
  if (!value) co_return std::nullopt;
  co_return value->toString();
}

// Null once the dialog is released or if the id is unknown; a closing dialog still has its
// completion.
std::shared_ptr<Completion<std::optional<QVariant>>> DialogPresenter::answer(int dialogId) const {
  const int row = rowOf(dialogId);
  return row < 0 ? nullptr : entries_[row].answer;
}

int DialogPresenter::rowOf(int dialogId) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id == dialogId) return static_cast<int>(i);
  return -1;
}

void DialogPresenter::finish(int dialogId, std::optional<QVariant> value) {
  const int row = rowOf(dialogId);
  // The first answer wins: a second close or dismiss during the exit finds the flag set and does
  // nothing.
  if (row < 0 || entries_[row].closing) return;
  entries_[row].closing = true;
  // Taken before the signals, since a slot may change entries_ and make the row number stale.
  auto result = entries_[row].answer;
  const QModelIndex idx = index(row);
  Q_EMIT dataChanged(idx, idx, {ClosingRole});
  Q_EMIT openCountChanged();
  // The caller gets its answer at once; the view plays the exit and then releases the row.
  result->complete(std::move(value));
}

void DialogPresenter::setDismissible(int dialogId, bool dismissible) {
  const int row = rowOf(dialogId);
  if (row < 0 || entries_[row].dismissible == dismissible) return;
  entries_[row].dismissible = dismissible;
  const QModelIndex idx = index(row);
  // The role combines both flags, so a change of dismissible alone can change what the view reads.
  Q_EMIT dataChanged(idx, idx, {BarrierDismissibleRole});
}

// Closing with a value ignores the dismissible flag, and even an invalid QVariant counts as an
// answer, unlike a dismissal.
void DialogPresenter::close(int dialogId, const QVariant &value) { finish(dialogId, value); }
void DialogPresenter::dismiss(int dialogId) {
  const int row = rowOf(dialogId);
  if (row >= 0 && !entries_[row].dismissible) return;
  finish(dialogId, std::nullopt);
}

// Only the topmost open dialog is tried: if it is not dismissible, those below it stay open too.
void DialogPresenter::dismissTop() {
  const int id = topDialogId();
  if (id >= 0) dismiss(id);
}

void DialogPresenter::barrierTapped(int dialogId) {
  const int row = rowOf(dialogId);
  if (row >= 0 && entries_[row].barrierDismissible) dismiss(dialogId);  // dismiss() checks the rest
}

void DialogPresenter::release(int dialogId) {
  const int row = rowOf(dialogId);
  // A dialog that has not been finished cannot be released, so its row is not removed while its
  // answer is pending. The open count needs no signal here because finish() has already announced
  // it.
  if (row < 0 || !entries_[row].closing) return;
  beginRemoveRows({}, row, row);
  entries_.erase(entries_.begin() + row);
  endRemoveRows();
  Q_EMIT released(dialogId);
}

double DialogPresenter::shellWidth(double preferredWidth, double screenWidth) const {
  return dialog_geometry::shellWidth(preferredWidth, screenWidth);
}
double DialogPresenter::maxShellHeight(double screenHeight) const {
  return dialog_geometry::maxShellHeight(screenHeight);
}
bool DialogPresenter::headerStacked(bool hasHeaderActions, double textScale, double headerWidth, double titleWidth,
                                    double titleRoom) const {
  return dialog_geometry::headerStacked(hasHeaderActions, textScale, headerWidth, titleWidth, titleRoom);
}

// Closing rows are left out, so this can be less than rowCount(): three rows with one closing give
// 2.
int DialogPresenter::openCount() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry &e) { return !e.closing; }));
}

int DialogPresenter::topDialogId() const {
  // Searched from the newest row back, skipping dialogs that are playing their exit; -1 when none
  // is open.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (!it->closing) return it->id;
  return -1;
}

int DialogPresenter::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DialogPresenter::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return {};
  const Entry &e = entries_[index.row()];
  switch (role) {
    case DialogIdRole: return e.id;
    case SourceRole: return e.source;
    case PropertiesRole: return e.properties;
    case BarrierDismissibleRole: return e.barrierDismissible && e.dismissible;
    case ClosingRole: return e.closing;
    case SheetRole: return e.sheet;
  }
  return {};
}

QHash<int, QByteArray> DialogPresenter::roleNames() const {
  return {{DialogIdRole, "dialogId"},
          {SourceRole, "source"},
          {PropertiesRole, "properties"},
          {BarrierDismissibleRole, "barrierDismissible"},
          {ClosingRole, "closing"},
          {SheetRole, "sheet"}};
}

}  // namespace velloran

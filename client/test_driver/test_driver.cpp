/*
 * Lets a test drive the running client over a local socket: it sends lines of text, and each
 * command is answered with "ok" or "error" and perhaps a value. Lines are queued and run one at a
 * time. A command either answers at once through finish() or gives poll() an attempt, which a
 * timer repeats until it yields an answer or the time is up. finish() is what frees the driver for
 * the next line, so every path through run() has to reach it exactly once. Clicks, settles and
 * reveals share the record of the last item seen, which finish() clears between commands.
 */
#include "test_driver.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDebug>
#include <QKeySequence>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "checkout_probe.h"
#include "theme/theme_controller.h"
#include "utils/process_clock.h"
#include "widgets/navigator.h"
#include "widgets/qml_url.h"

namespace velloran {

namespace {

// Together with kSettledPolls this sets the least time an item must hold still: 3 polls of 50 ms,
// so 150 ms after it was first seen in its place.
constexpr int kPollMs = 50;
// The limit for the commands that take no time of their own: click, type, reveal and scroll.
constexpr int kClickTimeoutMs = 10000;
// A control counts as settled once its place on the window stayed the same this many polls
// (its entrance animation has ended).
constexpr int kSettledPolls = 3;
// Longer than the cross-fade and the colour transitions of the views that follow it.
constexpr int kThemeSettledMs = 600;

// Splits off up to count - 1 words at single spaces; the last piece keeps the rest of the line
// as it is (typed text may hold spaces).
QStringList splitWords(const QString &line, int count) {
  // With count 2, "500 pay button" gives "500" and "pay button". An empty rest adds no piece, so
  // callers can detect a missing argument by the size of the list.
  QStringList out;
  QString rest = line;
  while (out.size() < count - 1 && !rest.isEmpty()) {
    const qsizetype space = rest.indexOf(u' ');
    if (space < 0) break;
    out.append(rest.left(space));
    rest = rest.mid(space + 1);
  }
  if (!rest.isEmpty()) out.append(rest);
  return out;
}

// An item's opacity property holds only its own factor, so the parents' are multiplied in: an
// opaque button in a panel at 0.5 inside a page at 0.5 gives 0.25.
double effectiveOpacity(const QQuickItem *item) {
  double opacity = 1;
  for (; item; item = item->parentItem()) opacity *= item->opacity();
  return opacity;
}

// Whether a user could see at least part of the item on the window. Clipping by a list is not
// looked at: a row scrolled out of its list but still within the window's bounds counts as shown,
// which is why a click calls scrollIntoView first.
bool shown(const QQuickItem *item) {
  if (!item->isVisible() || item->width() <= 0 || item->height() <= 0 || effectiveOpacity(item) <= 0.01) return false;
  const QQuickWindow *window = item->window();
  if (!window) return false;
  const QRectF onWindow = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return onWindow.intersects(QRectF(0, 0, window->width(), window->height()));
}

// A control outside the visible part of its scrolling list: the list scrolls until the control
// is in view, as a user would scroll to it. True when the list moved.
bool scrollIntoView(QQuickItem *item) {
  // Only the nearest scrolling list around the item is considered; the loop returns at the first
  // one it meets.
  for (QQuickItem *list = item->parentItem(); list; list = list->parentItem()) {
    if (!list->inherits("QQuickFlickable")) continue;
    const QRectF rect = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
    double delta = 0;
    // Leaves a margin of 32 beyond the edge. In a list 400 high, an item from 500 to 540 gives
    // min(500, 140) + 32 = 172, which brings it to 328 to 368.
    if (rect.top() < 0) delta = rect.top() - 32;
    else if (rect.bottom() > list->height()) delta = std::min(rect.top(), rect.bottom() - list->height()) + 32;
    if (delta == 0) return false;
    const double top = list->property("contentY").toDouble();
    const double last = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
    const double next = std::clamp(top + delta, 0.0, last);
    // At the end of the content the clamp leaves the position as it was. Reporting "not moved"
    // here lets the caller go on with the item instead of scrolling forever.
    if (next == top) return false;
    list->setProperty("contentY", next);
    return true;
  }
  return false;
}

// Walks the visual tree depth first, parents before children, so the first match in out is the
// outermost and earliest one.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
  if (item->objectName() == name) out.append(item);
  for (QQuickItem *child : item->childItems()) collect(child, name, out);
}

void collectPrefixed(QQuickItem *item, const QString &prefix, QList<QQuickItem *> &out) {
  if (item->objectName().startsWith(prefix)) out.append(item);
  for (QQuickItem *child : item->childItems()) collectPrefixed(child, prefix, out);
}

// Follows a dotted path such as "state.wallet.name": every part but the last must hold an object.
// None means a part is missing or an object on the way is null, which callers keep apart from a
// property whose value is empty.
std::optional<QVariant> readPath(QObject *object, const QString &path) {
  const QStringList parts = path.split(u'.');
  QVariant value;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (!object) return std::nullopt;
    // property() returns an invalid value for an unknown name, so the meta-object is asked first.
    // It knows declared properties only, not ones added at run time.
    if (object->metaObject()->indexOfProperty(parts[i].toUtf8().constData()) < 0) return std::nullopt;
    value = object->property(parts[i].toUtf8().constData());
    if (i + 1 < parts.size()) object = value.value<QObject *>();
  }
  return value;
}

// The text form used in answers and in waitprop's comparison. An object is given by its
// objectName.
QString format(const QVariant &value) {
  if (auto *object = value.value<QObject *>()) return object->objectName();
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  QString text = value.toString();
  // Keeps the value on one line, as a newline ends an answer. Backslashes are doubled first; the
  // other way round, the backslash put in for a newline would be doubled as well.
  return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
}

QString error(const QString &text) { return QStringLiteral("error ") + text; }

// A page of the module ("screens/x/Page.qml") or of the driver's own resources ("driver:Page.qml").
QUrl pageUrl(const QString &path) {
  static const QString driverPrefix = QStringLiteral("driver:");
  if (path.startsWith(driverPrefix)) return QUrl(QStringLiteral("qrc:/VelloranTestDriver/") + path.mid(driverPrefix.size()));
  return velloranQmlUrl(path);
}

// A page property given as name=value: whole numbers and true/false by type, anything else text.
std::optional<std::pair<QString, QVariant>> pageProperty(const QString &word) {
  // Splits at the first equals sign, so "note=a=b" sets note to "a=b". A word without one, or with
  // nothing before it, is refused.
  const qsizetype equals = word.indexOf(u'=');
  if (equals <= 0) return std::nullopt;
  const QString name = word.left(equals);
  const QString text = word.mid(equals + 1);
  bool isNumber = false;
  const int number = text.toInt(&isNumber);
  if (isNumber) return std::pair{name, QVariant(number)};
  if (text == QLatin1String("true") || text == QLatin1String("false")) return std::pair{name, QVariant(text == u"true")};
  return std::pair{name, QVariant(text)};
}

// Logs the value the page was popped with, for the test to read in the client's output.
QCoro::Task<> logPopped(QString path, std::shared_ptr<Completion<std::optional<QVariant>>> answer) {
  // The path and the completion are parameters taken by value, so they live in the coroutine until
  // the page is popped, long after the push command was answered.
  const std::optional<QVariant> value = co_await *answer;
  qInfo().noquote() << QStringLiteral("[TestDriver] popped ") + path + u' ' + (value ? format(*value) : QStringLiteral("none"));
}

}  // namespace

// Without the variable no driver is made and the client runs as usual. The probe's QML type is
// registered before any command could push a page that uses it.
void TestDriver::startFromEnvironment(WindowSource window, QObject *parent) {
  const QString name = qEnvironmentVariable("VELLORAN_TEST_DRIVER");
  if (name.isEmpty()) return;
  CheckoutProbe::registerQmlType();
  new TestDriver(name, std::move(window), parent);
}

// Keeps the window as a function and asks it at each use, since no window need exist yet and
// commands must cope with getting null.
TestDriver::TestDriver(const QString &socketName, WindowSource window, QObject *parent)
    : QObject(parent), socket_(new QLocalSocket(this)), window_(std::move(window)), pollTimer_(new QTimer(this)) {
  pollTimer_->setInterval(kPollMs);
  connect(pollTimer_, &QTimer::timeout, this, &TestDriver::step);
  connect(socket_, &QLocalSocket::readyRead, this, &TestDriver::onReadyRead);
  connect(socket_, &QLocalSocket::errorOccurred, this, [this] {
    qWarning().noquote() << "[TestDriver] " + socket_->errorString();
  });
  // Comes after the connects above, so no early error or data goes unnoticed.
  socket_->connectToServer(socketName);
  // Windows are made later: the first one that shows gets its first frame timed.
  qApp->installEventFilter(this);
  watchingFrames_ = true;
}

// Sits on the application and so sees the events of all its objects until the first QQuickWindow
// shows; then it removes itself. It never consumes an event.
bool TestDriver::eventFilter(QObject *watched, QEvent *event) {
  if (watchingFrames_ && event->type() == QEvent::Show) {
    if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
      watchingFrames_ = false;
      qApp->removeEventFilter(this);
      // The handler has to disconnect itself, but its connection is known only after connect()
      // returns; the shared pointer lets it read the handle later.
      auto once = std::make_shared<QMetaObject::Connection>();
      *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
        QObject::disconnect(*once);
        // Runs directly in the thread that emits the signal, so the time is that of the swap and
        // not of a later turn of the event loop. An unknown start time is stored as 0, which still
        // counts as a frame; negative means none yet.
        firstFrameMs_ = millisecondsSinceProcessStart().value_or(0);
      }, Qt::DirectConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

// A read can end in the middle of a line or bring several. Only whole lines are taken; the rest
// stays in buffer_. Decoding happens after the split, so a UTF-8 character cut between two reads
// is put together again.
void TestDriver::onReadyRead() {
  buffer_ += socket_->readAll();
  qsizetype end;
  while ((end = buffer_.indexOf('\n')) >= 0) {
    pending_.append(QString::fromUtf8(buffer_.left(end)).remove(u'\r'));
    buffer_.remove(0, end + 1);
  }
  runNext();
}

void TestDriver::runNext() {
  // A command that is still polling keeps running_ set, so lines that arrive meanwhile wait their
  // turn in pending_.
  if (running_ || pending_.isEmpty()) return;
  running_ = true;
  run(pending_.takeFirst());
}

void TestDriver::finish(const QString &answer) {
  // pollStep_ may be the caller: it is replaced by the next poll, not destroyed here.
  pollTimer_->stop();
  // The next command must count its still polls from zero, even for the same item.
  settling_ = nullptr;
  socket_->write(answer.toUtf8() + '\n');
  socket_->flush();
  running_ = false;
  // The next command starts from the event loop, never inside this one's stack.
  QTimer::singleShot(0, this, &TestDriver::runNext);
}

// Repeats attempt until it gives an answer, which may itself be an error; nullopt means try again.
// onTimeout is called only on giving up, so its text can describe the last state seen.
void TestDriver::poll(int timeoutMs, std::function<std::optional<QString>()> attempt,
                      std::function<QString()> onTimeout) {
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  pollStep_ = [this, started, timeoutMs, attempt = std::move(attempt), onTimeout = std::move(onTimeout)] {
    // The attempt comes before the time check, so even a limit of 0 ms gets one try.
    if (std::optional<QString> answer = attempt()) return finish(*answer);
    if (started->elapsed() >= timeoutMs) finish(error(onTimeout()));
  };
  pollTimer_->start();
  // The first try is made now rather than after one interval, so a condition already met is
  // answered without delay.
  step();
}

void TestDriver::step() {
  // Synthetic key presses run nested event loops, where the poll timer fires again.
  if (!pollStep_ || stepping_) return;
  stepping_ = true;
  pollStep_();
  stepping_ = false;
}

// The first match in tree order that is shown. Several items may share a name, for example on a
// page underneath, and hidden ones are passed over.
QQuickItem *TestDriver::findVisible(const QString &name) const {
  QQuickWindow *window = window_();
  if (!window) return nullptr;
  QList<QQuickItem *> found;
  collect(window->contentItem(), name, found);
  for (QQuickItem *item : found) {
    if (shown(item)) return item;
  }
  return nullptr;
}

// Prefers a shown item but falls back to the first match, so that properties can be read from, and
// lists scrolled to, an item that is out of sight.
QQuickItem *TestDriver::findAny(const QString &name) const {
  QQuickWindow *window = window_();
  if (!window) return nullptr;
  QList<QQuickItem *> found;
  collect(window->contentItem(), name, found);
  for (QQuickItem *item : found) {
    if (shown(item)) return item;
  }
  return found.isEmpty() ? nullptr : found.first();
}

QStringList TestDriver::visibleNamesStartingWith(const QString &prefix) const {
  QQuickWindow *window = window_();
  if (!window) return {};
  QList<QQuickItem *> found;
  collectPrefixed(window->contentItem(), prefix, found);
  found.removeIf([](const QQuickItem *item) { return !shown(item); });
  auto top = [](const QQuickItem *item) { return item->mapToScene(QPointF(0, 0)).y(); };
  // Orders by height on the window, as the test would read the page. The sort is stable, so items
  // at the same height keep their tree order.
  std::stable_sort(found.begin(), found.end(), [&](const QQuickItem *a, const QQuickItem *b) { return top(a) < top(b); });
  QStringList names;
  for (const QQuickItem *item : found) {
    // A name used by several items is listed once, at the place of its topmost one.
    if (!names.contains(item->objectName())) names.append(item->objectName());
  }
  return names;
}

// Meant to be called once per poll for the same name: it compares the item with what the last call
// recorded and returns it only after enough equal calls.
QQuickItem *TestDriver::settledItem(const QString &name) {
  QQuickItem *item = findVisible(name);
  if (!item) {
    settling_ = nullptr;
    return nullptr;
  }
  const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const double opacity = effectiveOpacity(item);
  // A different item, a move, a resize or a change in opacity starts the count again. The first
  // sighting is always such a change, so the answer comes with the fourth equal look at the
  // earliest.
  if (settling_ != item || rect != lastRect_ || opacity != lastOpacity_) {
    settling_ = item;
    lastRect_ = rect;
    lastOpacity_ = opacity;
    stablePolls_ = 0;
    return nullptr;
  }
  return ++stablePolls_ >= kSettledPolls ? item : nullptr;
}

// One poll of a click: answers once the click was sent (and the text typed), nothing while
// the control is missing or still moving.
std::optional<QString> TestDriver::clickWhenSettled(const QString &name, const QString &text) {
  if (QQuickItem *any = findAny(name); any && any->isVisible() && scrollIntoView(any)) {
    // The list has just moved, so the item's recorded place is out of date; the click waits for it
    // to settle again.
    settling_ = nullptr;
    return std::nullopt;
  }
  QQuickItem *item = settledItem(name);
  if (!item) return std::nullopt;
  QQuickWindow *window = item->window();
  // settledItem() has just confirmed lastRect_ as this item's rectangle. It is in scene
  // coordinates, which are those the window's mouse events use.
  const QPoint centre = lastRect_.center().toPoint();
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
  // A null text marks a plain click; with a text the keys follow below.
  if (text.isNull()) return QStringLiteral("ok");

  bool inField = false;
  // The focus often lies on an inner text input of the named control, so the search goes up from
  // the focused item to see whether the control contains it.
  for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem()) inField = inField || at == item;
  if (!inField) return error(QStringLiteral("clicking ") + name + QStringLiteral(" did not focus it"));
  for (const QChar ch : text) {
    // Characters beyond ASCII have no key code here; they travel as the event's text, which is
    // what a text field inserts.
    const Qt::Key key = ch.unicode() < 128 ? QTest::asciiToKey(char(ch.unicode())) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, window, key, QString(ch), Qt::NoModifier);
  }
  return QStringLiteral("ok");
}

// One step of a reveal: the nearest list that does not show the whole item scrolls to it (by
// its content position, within its bounds); the answer once the item holds still in view.
std::optional<QString> TestDriver::revealStep(const QString &name) {
  // The first such item that is visible, wherever it lies now.
  QQuickWindow *window = window_();
  if (!window) return std::nullopt;
  QList<QQuickItem *> found;
  collect(window->contentItem(), name, found);
  found.removeIf([](const QQuickItem *i) { return !i->isVisible() || i->width() <= 0 || i->height() <= 0; });
  if (found.isEmpty()) return std::nullopt;
  QQuickItem *item = found.first();
  for (QQuickItem *list = item->parentItem(); list; list = list->parentItem()) {
    if (!list->inherits("QQuickFlickable")) continue;
    const QRectF inList = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
    // An item that reaches past both edges already fills the list, so it counts as neither above
    // nor below. The loop then moves on to the next list outwards, which handles lists within
    // lists from the inside out.
    const bool above = inList.top() < 0 && inList.bottom() < list->height();
    const bool below = inList.bottom() > list->height() && inList.top() > 0;
    if (!above && !below) continue;
    const double contentY = list->property("contentY").toDouble();
    const double most = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
    // An item taller than the list shows its top; a shorter one sits in the middle.
    const double offset = inList.height() >= list->height() ? 0 : (list->height() - inList.height()) / 2;
    // For a list 400 high at position 0 and an item 40 high at 500, the offset is 180 and the new
    // position 320, which puts the item at 180. Near either end the clamp wins and the item sits
    // off the middle.
    list->setProperty("contentY", std::clamp(contentY + inList.top() - offset, 0.0, most));
    // One list is moved per poll; the next poll measures again, as the outer positions have
    // changed.
    return std::nullopt;
  }
  return settledItem(name) ? std::optional<QString>(QStringLiteral("ok")) : std::nullopt;
}

void TestDriver::run(const QString &line) {
  const QString command = line.section(u' ', 0, 0);
  // Everything after the first space, unchanged, so typed text keeps its own spaces.
  const QString rest = line.section(u' ', 1);

  if (command == QLatin1String("pid")) return finish(QStringLiteral("ok %1").arg(QCoreApplication::applicationPid()));

  if (command == QLatin1String("firstframe")) {
    // A missing or unreadable number becomes 0, which means a single look without waiting.
    const int ms = rest.trimmed().toInt();
    return poll(
        ms,
        [this]() -> std::optional<QString> {
          const double at = firstFrameMs_;
          if (at < 0) return std::nullopt;
          // Rounded to whole milliseconds: 812.6 is answered as "ok 813".
          return QStringLiteral("ok %1").arg(at, 0, 'f', 0);
        },
        [] { return QStringLiteral("no frame yet"); });
  }

  // Both wait until the item holds still; "show" also scrolls its list until the item is in view.
  if (command == QLatin1String("settle") || command == QLatin1String("show")) {
    const QStringList args = splitWords(rest, 2);
    bool ok = false;
    const int ms = args.value(0).toInt(&ok);
    if (args.size() != 2 || !ok) return finish(error(QStringLiteral("usage: ") + command + QStringLiteral(" <ms> <name>")));
    const QString name = args[1].trimmed();
    const bool scroll = command == QLatin1String("show");
    return poll(
        ms, [this, name, scroll]() -> std::optional<QString> {
          if (QQuickItem *any = scroll ? findAny(name) : nullptr; any && any->isVisible() && scrollIntoView(any)) {
            settling_ = nullptr;
            return std::nullopt;
          }
          if (settledItem(name)) return QStringLiteral("ok");
          return std::nullopt;
        },
        [name] { return QStringLiteral("not settled: ") + name; });
  }

  if (command == QLatin1String("wait") || command == QLatin1String("gone")) {
    const QStringList args = splitWords(rest, 2);
    bool ok = false;
    const int ms = args.value(0).toInt(&ok);
    if (args.size() != 2 || !ok) return finish(error(QStringLiteral("usage: ") + command + QStringLiteral(" <ms> <name>")));
    const QString name = args[1].trimmed();
    const bool wantShown = command == QLatin1String("wait");
    return poll(
        ms,
        [this, name, wantShown]() -> std::optional<QString> {
          // "gone" is also met when there is no window or no such item at all.
          if ((findVisible(name) != nullptr) == wantShown) return QStringLiteral("ok");
          return std::nullopt;
        },
        [name, wantShown] { return (wantShown ? QStringLiteral("no visible ") : QStringLiteral("still visible: ")) + name; });
  }

  if (command == QLatin1String("waitprop")) {
    const QStringList args = splitWords(rest, 4);
    bool ok = false;
    const int ms = args.value(0).toInt(&ok);
    if (args.size() != 4 || !ok) return finish(error(QStringLiteral("usage: waitprop <ms> <name> <path> <value>")));
    const QString name = args[1], path = args[2], want = args[3];
    // Shared between the two functions: each attempt stores what it read, and the timeout message
    // reports it.
    auto last = std::make_shared<QString>(QStringLiteral("(no such item)"));
    return poll(
        ms,
        [this, name, path, want, last]() -> std::optional<QString> {
          QQuickItem *item = findAny(name);
          if (!item) return std::nullopt;
          const std::optional<QVariant> value = readPath(item, path);
          *last = value ? format(*value) : QStringLiteral("(no such property)");
          // Compares the formatted text, so the expected value has to be written the same way:
          // true or false for a flag, an objectName for an object, \n for a line break.
          if (*last == want) return QStringLiteral("ok");
          return std::nullopt;
        },
        [name, path, want, last] {
          return name + u' ' + path + QStringLiteral(" did not become ") + want + QStringLiteral(" (last: ") + *last + u')';
        });
  }

  if (command == QLatin1String("get")) {
    // The path is the last word; the name is everything before it.
    const QString trimmed = rest.trimmed();
    const qsizetype space = trimmed.lastIndexOf(u' ');
    if (space <= 0) return finish(error(QStringLiteral("usage: get <name> <path>")));
    const QString name = trimmed.left(space), path = trimmed.mid(space + 1);
    // Reads once and answers without waiting; waitprop is the command for a value that is still to
    // come.
    QQuickItem *item = findAny(name);
    if (!item) return finish(error(QStringLiteral("no item ") + name));
    const std::optional<QVariant> value = readPath(item, path);
    if (!value) return finish(error(QStringLiteral("no property ") + path));
    return finish(QStringLiteral("ok ") + format(*value));
  }

  if (command == QLatin1String("names")) {
    const QStringList args = splitWords(rest, 2);
    bool ok = false;
    const int ms = args.value(0).toInt(&ok);
    if (args.size() != 2 || !ok) return finish(error(QStringLiteral("usage: names <ms> <prefix>")));
    const QString prefix = args[1];
    return poll(
        ms,
        [this, prefix]() -> std::optional<QString> {
          const QStringList names = visibleNamesStartingWith(prefix);
          if (names.isEmpty()) return std::nullopt;
          // Joined by tabs because names may contain spaces.
          return QStringLiteral("ok ") + names.join(u'\t');
        },
        [prefix] { return QStringLiteral("no visible item named ") + prefix + QStringLiteral("..."); });
  }

  if (command == QLatin1String("theme")) {
    const QString mode = rest.trimmed();
    if (mode != QLatin1String("light") && mode != QLatin1String("dark")) {
      return finish(error(QStringLiteral("usage: theme <light|dark>")));
    }
    // The switch a user sees: the cross-fade, then the views' own colour transitions.
    ThemeController &theme = ThemeController::instance();
    theme.setMode(mode);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    return poll(
        5000,
        [&theme, since]() -> std::optional<QString> {
          // Both conditions have to hold: a fade that ends after 250 ms still waits until 600 ms
          // have passed. Setting the mode that is already on waits as long.
          if (theme.crossFading() || since->elapsed() < kThemeSettledMs) return std::nullopt;
          return QStringLiteral("ok");
        },
        [] { return QStringLiteral("the theme's cross-fade did not end"); });
  }

  if (command == QLatin1String("click") || command == QLatin1String("type")) {
    const bool typing = command == QLatin1String("type");
    // A click's name is the rest of the line.
    const QStringList args = typing ? splitWords(rest, 2) : QStringList{rest};
    if (args.value(0).trimmed().isEmpty() || (typing && args.size() != 2)) {
      return finish(error(typing ? QStringLiteral("usage: type <name> <text>") : QStringLiteral("usage: click <name>")));
    }
    const QString name = args[0].trimmed();
    // Stays null for a click, which is how clickWhenSettled() tells the two commands apart.
    const QString text = typing ? args[1] : QString();
    return poll(
        kClickTimeoutMs, [this, name, text] { return clickWhenSettled(name, text); },
        [name] { return QStringLiteral("no visible, settled ") + name; });
  }

  if (command == QLatin1String("invoke")) {
    const QStringList args = splitWords(rest, 2);
    if (args.size() != 2) return finish(error(QStringLiteral("usage: invoke <name> <path>")));
    QQuickItem *item = findAny(args[0]);
    if (!item) return finish(error(QStringLiteral("no item ") + args[0]));
    const QString path = args[1].trimmed();
    const qsizetype dot = path.lastIndexOf(u'.');
    QObject *target = item;
    // For "state.requestPay" the part before the last dot leads to the object and the rest is the
    // method. Without a dot the method is called on the item itself.
    if (dot > 0) {
      const std::optional<QVariant> owner = readPath(item, path.left(dot));
      target = owner ? owner->value<QObject *>() : nullptr;
    }
    if (!target) return finish(error(QStringLiteral("no object at ") + path));
    // Finds the method by name and passes no arguments, so only methods callable without any can
    // be reached.
    if (!QMetaObject::invokeMethod(target, path.mid(dot + 1).toUtf8().constData())) {
      return finish(error(QStringLiteral("cannot invoke ") + path));
    }
    return finish(QStringLiteral("ok"));
  }

  if (command == QLatin1String("clipboard")) {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return finish(QStringLiteral("ok ") + format(clipboard ? clipboard->text() : QString()));
  }

  if (command == QLatin1String("reveal")) {
    const QString name = rest.trimmed();
    if (name.isEmpty()) return finish(error(QStringLiteral("usage: reveal <name>")));
    return poll(
        kClickTimeoutMs, [this, name] { return revealStep(name); },
        [name] { return QStringLiteral("could not scroll to ") + name; });
  }

  if (command == QLatin1String("push")) {
    // Words are split at every space, so a property value given here cannot contain one.
    QStringList words = rest.trimmed().split(u' ', Qt::SkipEmptyParts);
    const QString path = words.isEmpty() ? QString() : words.takeFirst();
    if (!path.endsWith(QLatin1String(".qml"))) {
      return finish(error(QStringLiteral("usage: push <module path>.qml|driver:<page>.qml [name=value ...]")));
    }
    QVariantMap properties;
    for (const QString &word : words) {
      const auto property = pageProperty(word);
      if (!property) return finish(error(QStringLiteral("not name=value: ") + word));
      // A name given twice keeps its last value.
      properties.insert(property->first, property->second);
    }
    Navigator &navigator = Navigator::instance();
    if (!navigator.hasHost()) return finish(error(QStringLiteral("no signed-in shell to push on")));
    // The host shows the page at once; a page that does not load is popped again at once.
    const int id = navigator.open(pageUrl(path), properties);
    if (navigator.topRouteId() != id) return finish(error(QStringLiteral("cannot show ") + path));
    // Not awaited: the command is answered now, and the popped value appears in the log whenever
    // the page closes.
    logPopped(path, navigator.answer(id));
    return finish(QStringLiteral("ok %1").arg(id));
  }

  if (command == QLatin1String("scroll")) {
    // As a user brings a control into view: mouse-wheel steps over the scroll view around it.
    const QString name = rest.trimmed();
    return poll(
        kClickTimeoutMs,
        [this, name]() -> std::optional<QString> {
          QQuickItem *item = findAny(name);
          if (!item || !item->window()) return std::nullopt;
          QQuickItem *view = item->parentItem();
          while (view && !view->inherits("QQuickFlickable")) view = view->parentItem();
          // An error is an answer too, so this ends the polling at once instead of running out the
          // time.
          if (!view) return error(QStringLiteral("no scroll view around ") + name);
          const QRectF port = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
          const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
          if (rect.top() >= port.top() && (rect.bottom() <= port.bottom() || rect.height() > port.height()))
            return QStringLiteral("ok");
          const QPointF at = port.center();
          // One notch of the wheel per poll, over the middle of the view: 120 scrolls towards the
          // top, -120 towards the bottom. The next poll measures the result before turning
          // further.
          QWheelEvent wheel(at, item->window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, rect.top() < port.top() ? 120 : -120),
                            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
          QCoreApplication::sendEvent(item->window(), &wheel);
          return std::nullopt;
        },
        [name] { return QStringLiteral("cannot scroll to ") + name; });
  }

  if (command == QLatin1String("key")) {
    const QKeySequence sequence = QKeySequence::fromString(rest.trimmed());
    QQuickWindow *window = window_();
    // A sequence may hold several chords, such as "Ctrl+K, Ctrl+C"; only a single one can be sent,
    // for example "Escape" or "Ctrl+S".
    if (sequence.isEmpty() || sequence.count() != 1) return finish(error(QStringLiteral("usage: key <key name>")));
    if (!window) return finish(error(QStringLiteral("no window")));
    const QKeyCombination combination = sequence[0];
    QTest::sendKeyEvent(QTest::Click, window, combination.key(), QString(), combination.keyboardModifiers());
    return finish(QStringLiteral("ok"));
  }

  if (command == QLatin1String("grab")) {
    const QString path = rest.trimmed();
    QQuickWindow *window = window_();
    if (!window) return finish(error(QStringLiteral("no window")));
    if (!path.endsWith(QLatin1String(".png"))) return finish(error(QStringLiteral("grab needs a .png file")));
    // save() picks the format from the file's suffix and reports failure by its result, for
    // example when the folder does not exist.
    return finish(window->grabWindow().save(path) ? QStringLiteral("ok") : error(QStringLiteral("cannot save ") + path));
  }

  // Unknown commands are answered as well; without that the queue would stop here.
  finish(error(QStringLiteral("unknown command: ") + command));
}

}  // namespace velloran

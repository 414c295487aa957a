/*
 * Collects failures from the terminate handler, Qt's message handler, QML warnings, event dispatch
 * and the API client, and turns each into a small JSON record. reportCrash and reportNetwork build
 * the record, report() applies the cap and the duplicate check, and send() passes it to the
 * installed sender. A failed upload waits in queue_ until networkRecovered() starts flush(). Two
 * marks prevent double reports: a thread-local counter silences what the reporter itself logs, and
 * a flag on the exception keeps a network failure from returning as a crash. The members have no
 * locks, so the message hook moves its work to the main thread.
 */
#include "services/backend/error_reporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>

#include "services/backend/api_bindings.h"
#include "services/backend/app_api.h"
#include "services/backend/app_api_exception.h"
#include "velloran_build_settings.h"

namespace velloran {
namespace {

constexpr int kDrainMs = 2000;  // how long a dying process waits for its crash upload

std::terminate_handler g_previousTerminate = nullptr;
QtMessageHandler g_previousMessageHandler = nullptr;
bool g_hooksInstalled = false;
// Set while the reporter itself runs: anything it logs or throws is never reported again.
thread_local int g_insideReporter = 0;

struct InsideReporter {
  InsideReporter() { ++g_insideReporter; }
  ~InsideReporter() { --g_insideReporter; }
};

bool onMainThread() {
  auto *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Holds its arguments by value, and the flag by shared pointer, because reportBeforeExit may give
// up waiting while this coroutine is still suspended.
QCoro::Task<> reportThenFlag(std::exception_ptr error, QString stack, std::shared_ptr<bool> done) {
  co_await ErrorReporter::instance().reportCrash(std::move(error), std::move(stack));
  *done = true;
}

// Runs the event loop a little so an upload started by a dying process can leave.
void reportBeforeExit(std::exception_ptr error) {
  // The wait below pumps the calling thread's events and the reporter has no locks, so a failure
  // on another thread is not uploaded here.
  if (!onMainThread()) return;
  auto done = std::make_shared<bool>(false);
  reportThenFlag(std::move(error), {}, done);
  QElapsedTimer timer;
  timer.start();
  // Ends on completion or after kDrainMs, whichever comes first; the short sleep keeps the loop
  // from spinning when there are no events.
  while (!*done && timer.elapsed() < kDrainMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!*done) QThread::msleep(2);
  }
}

[[noreturn]] void onTerminate() {
  static std::atomic<bool> entered{false};
  // A second terminate, for instance one caused by the reporting itself, skips straight to the
  // previous handler instead of recursing.
  if (!entered.exchange(true) && g_insideReporter == 0) {
    try {
      // Null when terminate was called without an active exception; there is then nothing to
      // describe.
      if (auto error = std::current_exception()) reportBeforeExit(error);
    } catch (...) {
    }
  }
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  const bool reportable = (type == QtCriticalMsg || type == QtFatalMsg) && g_insideReporter == 0;
  // A fatal message ends the process in the previous handler or right after it.
  if (reportable && type == QtFatalMsg) {
    // This has to come before the previous handler is called, since that call may not return for a
    // fatal message.
    try {
      reportBeforeExit(std::make_exception_ptr(ToolkitError(message)));
    } catch (...) {
    }
  }
  if (g_previousMessageHandler) {
    g_previousMessageHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
  // Fatal messages were already reported above; from here on only critical ones remain.
  if (!reportable || type == QtFatalMsg) return;
  auto error = std::make_exception_ptr(ToolkitError(message));
  if (onMainThread()) {
    ErrorReporter::instance().reportCrash(error);
  } else if (auto *app = QCoreApplication::instance()) {
    // The lambda holds its own copy of the exception pointer, so the error outlives this thread's
    // call until the main thread's event loop runs it.
    QMetaObject::invokeMethod(app, [error] { ErrorReporter::instance().reportCrash(error); }, Qt::QueuedConnection);
  }
}

// JavaScript's \s (Unicode white space), which the patterns were written against; PCRE's \s
// without UCP is ASCII only.
const QString &ws() {
  // The list has no brackets of its own, so a pattern may use \s only inside a character class;
  // elsewhere it would turn into a literal sequence.
  static const QString cls = QString::fromUtf8(
      "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
  return cls;
}

QRegularExpression pattern(QString text, bool caseInsensitive) {
  text.replace(QStringLiteral("\\s"), ws());
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
  return QRegularExpression(text, options);
}

// Android must be tested before Linux because Qt defines Q_OS_LINUX there too. An empty word makes
// addAppFields leave the platform out.
QString platformWordOfBuild() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#elif defined(Q_OS_IOS)
  return QStringLiteral("ios");
#elif defined(Q_OS_ANDROID)
  return QStringLiteral("android");
#elif defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
  return QStringLiteral("linux");
#else
  return QString();
#endif
}

// What the API client sees of the process-wide reporter.
class ApiReporterBinding final : public ApiErrorReporter {
 public:
  void reportNetwork(std::exception_ptr error, const QString &path, const std::optional<QString> &host) override {
    ErrorReporter::instance().reportNetwork(std::move(error), path, host);
  }
  void markReported(const AppApiException &exception) override { ErrorReporter::instance().markReported(exception); }
  void networkRecovered() override { ErrorReporter::instance().networkRecovered(); }
};

}  // namespace

ErrorReporter::ErrorReporter() : platformWord_(platformWordOfBuild()) {}

ErrorReporter &ErrorReporter::instance() {
  static ErrorReporter reporter;
  return reporter;
}

void ErrorReporter::install(Sender sender) {
  // A shared pointer lets uploads already running keep the old sender when a later call replaces
  // it.
  sender_ = std::make_shared<Sender>(std::move(sender));
  // Only the process-wide instance may claim the global hooks; a separately constructed reporter
  // just gets its sender.
  if (this != &instance()) return;
  static ApiReporterBinding binding;
  ApiErrorReporter::setInstance(&binding);
  // Installing twice would record onTerminate and onMessage as their own predecessors, and each
  // would then call itself without end.
  if (g_hooksInstalled) return;
  g_hooksInstalled = true;
  g_previousTerminate = std::set_terminate(onTerminate);
  g_previousMessageHandler = qInstallMessageHandler(onMessage);
}

void ErrorReporter::installWithApiSender() {
  auto api = std::make_shared<AppApi>();
  install([api](Json report) -> QCoro::Task<bool> {
    auto upload = api->postClientError(std::move(report));
    const bool accepted = co_await std::move(upload);
    co_return accepted;
  });
}

void ErrorReporter::attachQmlEngine(QQmlEngine *engine) {
  if (!engine) return;
  // With the engine as context object the connection ends with the engine, but this reporter must
  // live at least as long.
  QObject::connect(engine, &QQmlEngine::warnings, engine, [this](const QList<QQmlError> &errors) {
    for (const QQmlError &error : errors) {
      QString stack = error.url().toString();
      // Builds the "url:line:column" form that appFrame parses. The column is added only after a
      // line, otherwise it would be read as the line number.
      if (error.line() > 0) {
        stack += QLatin1Char(':') + QString::number(error.line());
        if (error.column() > 0) stack += QLatin1Char(':') + QString::number(error.column());
      }
      reportCrash(std::make_exception_ptr(ToolkitError(error.description())), stack);
    }
  });
}

bool ErrorReporter::guardNotify(const std::function<bool()> &notify) {
  try {
    return notify();
  } catch (...) {
    const auto error = std::current_exception();
    // Goes straight to stderr: with the hooks installed, a qCritical here would pass through
    // onMessage and be reported as a second crash.
    std::fprintf(stderr, "Uncaught exception in an event handler: %s\n", qPrintable(describe(error)));
    reportCrash(error);
    return false;
  }
}

namespace {
// Finds the mark by rethrowing and catching by base type; null means the object has none. The
// pointer is usable only while the caller keeps the exception alive.
const ReportMark *markOf(const std::exception_ptr &error) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const ReportMark &mark) {
    return &mark;  // rethrow_exception hands out the stored object itself
  } catch (...) {
  }
  return nullptr;
}

// The API client's exception carries its own mark (shared by its copies).
bool isMarked(const std::exception_ptr &error) {
  if (const ReportMark *mark = markOf(error)) return mark->reportedAsNetwork();
  try {
    if (error) std::rethrow_exception(error);
  } catch (const AppApiException &api) {
    return api.isReportedAsNetwork();
  } catch (...) {
  }
  return false;
}

}  // namespace

// Tries both kinds of mark, since an exception may derive from ReportMark or be the API client's
// own type.
void ErrorReporter::markReported(const std::exception_ptr &error) {
  if (const ReportMark *mark = markOf(error)) mark->setReportedAsNetwork();
  try {
    if (error) std::rethrow_exception(error);
  } catch (const AppApiException &api) {
    api.markReportedAsNetwork();
  } catch (...) {
  }
}

void ErrorReporter::markReported(const std::exception &error) {
  // A cross-cast: ReportMark is no base of std::exception, so only the runtime type can tell
  // whether the object has one.
  if (const auto *mark = dynamic_cast<const ReportMark *>(&error)) mark->setReportedAsNetwork();
  if (const auto *api = dynamic_cast<const AppApiException *>(&error)) api->markReportedAsNetwork();
}

void ErrorReporter::markReported(const AppApiException &error) { error.markReportedAsNetwork(); }

QCoro::Task<> ErrorReporter::reportCrash(std::exception_ptr error, QString stack) {
  try {
    Json record;
    {
      // The guard's scope closes before the co_await. Held across it, the counter would also
      // silence unrelated errors on this thread while the upload is pending.
      InsideReporter inside;
      // Already sent, or at least handled, as a network failure.
      if (isMarked(error)) co_return;
      record["kind"] = "crash";
      record["message"] = describe(error).toStdString();
      if (auto frame = appFrame(stack.isEmpty() ? std::nullopt : std::optional<QString>(stack))) {
        // A frame outside our package can name a path under a home folder.
        record["source"] = scrub(frame->source).toStdString();
        record["line"] = frame->line;
      }
    }
    co_await report(std::move(record));
  } catch (...) {
  }
}

QCoro::Task<> ErrorReporter::reportNetwork(std::exception_ptr error, QString path, std::optional<QString> host) {
  try {
    Json record;
    {
      InsideReporter inside;
      // Marked before anything else, so the same exception reaching reportCrash later is dropped
      // even if report() discards this record.
      markReported(error);
      record["kind"] = "network";
      const QString name = isNetworkFailure(error) ? networkErrorTypeName(error) : typeName(error);
      // Only the type name and the reduced path go in, so failures of /orders/41 and /orders/42
      // both read "/orders/:id" and count as one report.
      record["message"] = (name + QLatin1Char(' ') + apiPath(path)).toStdString();
      if (host && !host->isEmpty()) record["source"] = scrub(*host).toStdString();
    }
    co_await report(std::move(record));
  } catch (...) {
  }
}

void ErrorReporter::networkRecovered() {
  // flush() sets flushing_ before its first wait, so a recovery signal arriving meanwhile cannot
  // start a second pass.
  if (queue_.empty() || flushing_) return;
  flush();
}

QCoro::Task<> ErrorReporter::report(Json record) {
  std::shared_ptr<Sender> sender = sender_;
  // Leaves before the counting, so errors seen without a sender use up neither the cap nor a key.
  if (!sender) co_return;
  Json reportBody;
  {
    InsideReporter inside;
    const std::string kind = record.value("kind", "");
    int &count = counts_[kind];
    if (count >= kMaxPerKind) co_return;
    // Identity is kind, message, source and line; absent parts become an empty string or 0. It is
    // taken before the app fields are added, so those play no part.
    const QString key = QString::fromStdString(kind) + QLatin1Char('|') +
                        QString::fromStdString(record.value("message", "")) + QLatin1Char('|') +
                        QString::fromStdString(record.value("source", "")) + QLatin1Char('|') +
                        QString::number(record.value("line", 0));
    // A duplicate returns before ++count and so does not use up one of the kMaxPerKind places.
    if (reportedKeys_.count(key)) co_return;
    reportedKeys_.insert(key);
    // Counted before the upload: a failed one keeps its key and place, and only the queue can send
    // it again.
    ++count;
    reportBody = std::move(record);
    addAppFields(reportBody);
  }
  // Passes a copy, because the body is still needed for the queue if the upload fails. With the
  // queue full, the report is dropped.
  const bool accepted = co_await send(reportBody);
  if (!accepted && queue_.size() < static_cast<size_t>(kMaxQueued)) queue_.push_back(std::move(reportBody));
}

QCoro::Task<bool> ErrorReporter::send(Json report) {
  // Keeps the callable alive until the upload ends. A sender that is a coroutine lambda reads its
  // captures from it even after install() has replaced sender_.
  std::shared_ptr<Sender> sender = sender_;
  if (!sender) co_return false;
  try {
    // What the sender logs or throws while it starts is the reporter's own business.
    QCoro::Task<bool> upload = [&] {
      InsideReporter inside;
      return (*sender)(std::move(report));
    }();
    const bool accepted = co_await std::move(upload);
    co_return accepted;
  } catch (...) {
    // A sender that throws counts as a refusal, so report() queues the record like any other
    // failed upload.
    co_return false;
  }
}

QCoro::Task<> ErrorReporter::flush() {
  flushing_ = true;
  // Clears the flag however the coroutine ends; left set, it would block later flushes.
  struct ClearFlag {
    bool &flag;
    ~ClearFlag() { flag = false; }
  } clear{flushing_};
  std::deque<Json> pending;
  // Emptying the queue first lets reports that fail during this pass collect in a fresh one.
  pending.swap(queue_);
  for (Json &item : pending) {
    try {
      // The answer is ignored: a queued report gets a single retry and is not queued again.
      co_await send(std::move(item));
    } catch (...) {
    }
  }
}

void ErrorReporter::addAppFields(Json &report) const {
  static const QStringList kPlatforms = {QStringLiteral("android"), QStringLiteral("ios"), QStringLiteral("macos"),
                                         QStringLiteral("windows"), QStringLiteral("linux")};
  if (kPlatforms.contains(platformWord_)) report["platform"] = platformWord_.toStdString();
  try {
    const QString version = (versionProvider_ ? versionProvider_() : defaultVersion()).trimmed();
    // "1.2.3" and "1.2.3+45" pass; "1.2.3-beta" does not, and the report then goes out without a
    // version.
    static const QRegularExpression rule(QStringLiteral("^[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4}(\\+[0-9]{1,6})?$"));
    if (rule.match(version).hasMatch()) report["app_version"] = version.toStdString();
  } catch (...) {
  }
}

QString ErrorReporter::defaultVersion() {
  const QString fromApp = QCoreApplication::applicationVersion();
  return fromApp.isEmpty() ? QString::fromUtf8(build::kAppVersion) : fromApp;
}

// Shortens URLs to scheme and host, then masks e-mail addresses, home folder names and IP
// addresses. URLs come first: otherwise the e-mail rule could swallow the password and host of a
// URL with credentials.
QString ErrorReporter::scrub(const QString &text) {
  static const QRegularExpression url =
      pattern(QStringLiteral(R"RE(([a-z][a-z0-9+.-]*)://([^\s/?#"'<>()]+)[^\s"'<>()]*)RE"), true);
  static const QRegularExpression email =
      pattern(QStringLiteral(R"RE([^\s@"'<>(),;:]+@[^\s@"'<>(),;:]+\.[a-z]{2,})RE"), true);
  static const QRegularExpression home =
      pattern(QStringLiteral(R"RE((/Users/|/home/|[A-Za-z]:\\Users\\)[^/\\"'<>\n]+)RE"), false);
  static const QRegularExpression ipv4 = pattern(QStringLiteral(R"RE(\b\d{1,3}(?:\.\d{1,3}){3}\b)RE"), false);
  // The look-arounds keep qualified names such as Foo::Bar from being taken for an address.
  static const QRegularExpression ipv6 =
      pattern(QStringLiteral(R"RE((?<![\w:])(?:[0-9a-f]{0,4}:){2,7}[0-9a-f]{0,4}(?![\w:]))RE"), true);

  QString out;
  qsizetype last = 0;
  for (auto it = url.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    out += QStringView(text).mid(last, match.capturedStart() - last);
    QString authority = match.captured(2);
    // Drops credentials up to the last @, so u:p@host:80 becomes host:80.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) authority = authority.mid(at + 1);
    out += match.captured(1) + QStringLiteral("://") + authority;
    last = match.capturedEnd();
  }
  out += QStringView(text).mid(last);

  out.replace(email, QStringLiteral("[email]"));
  // The captured prefix stays and only the folder name goes: /home/me/x.qml becomes /home/~/x.qml.
  out.replace(home, QStringLiteral("\\1~"));
  out.replace(ipv4, QStringLiteral("[ip]"));
  out.replace(ipv6, QStringLiteral("[ip]"));
  return out;
}

QString ErrorReporter::apiPath(const QString &path) {
  QString p = path;
  const qsizetype cut = p.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) p.truncate(cut);
  QStringList segments = p.split(QLatin1Char('/'));
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  for (QString &segment : segments) {
    // One digit anywhere is enough to replace the whole segment.
    if (segment.contains(digit)) segment = QStringLiteral(":id");
  }
  return segments.join(QLatin1Char('/'));
}

QString ErrorReporter::typeName(const std::exception_ptr &error) {
  if (!error) return QString();
  const std::type_info *type = nullptr;
  try {
    // Rethrowing makes the error the current exception, which is how the ABI call in the handler
    // learns its type, even for types outside std::exception.
    std::rethrow_exception(error);
  } catch (...) {
    type = abi::__cxa_current_exception_type();
  }
  if (!type) return QString();
  int status = 0;
  char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
  // __cxa_demangle allocates the buffer with malloc and leaves freeing to the caller; null after a
  // failure is fine for free.
  std::free(demangled);
  // Drop namespaces, but never split inside template arguments.
  if (!name.contains(QLatin1Char('<'))) {
    const qsizetype sep = name.lastIndexOf(QStringLiteral("::"));
    if (sep >= 0) name = name.mid(sep + 2);
  }
  return name;
}

QString ErrorReporter::describe(const std::exception_ptr &error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    try {
      text = QString::fromUtf8(e.what()).section(QLatin1Char('\n'), 0, 0).trimmed();
    } catch (...) {
      text.clear();
    }
  } catch (...) {
  }
  const QString name = typeName(error);
  // "timed out" from a runtime_error becomes "runtime_error: timed out"; text that already starts
  // with the type name stays as it is.
  if (!text.startsWith(name)) text = text.isEmpty() ? name : name + QStringLiteral(": ") + text;
  // Scrubbing must precede clipping, since a cut through an address could leave a piece the
  // patterns no longer recognise.
  return clip(scrub(text));
}

QString ErrorReporter::clip(const QString &text) {
  if (text.size() <= kMaxMessageLength) return text;
  // If the last kept UTF-16 unit opens a surrogate pair, one unit less is kept, so the result does
  // not end in half a character.
  const bool splitsPair = text.at(kMaxMessageLength - 1).isHighSurrogate();
  return text.left(splitsPair ? kMaxMessageLength - 1 : kMaxMessageLength);
}

std::optional<SourceFrame> ErrorReporter::appFrame(const std::optional<QString> &stack) {
  if (!stack) return std::nullopt;
  // qualifier ":" path ":" line [":" column], e.g. "qrc:/Velloran/Main.qml:12:5"
  static const QRegularExpression frame(QStringLiteral(
      R"RE((?<![A-Za-z0-9+.-])([A-Za-z][A-Za-z0-9+.-]*):([A-Za-z0-9_.-]*/[A-Za-z0-9_./-]+):([0-9]{1,7})(?![0-9])(?::[0-9]+)?)RE"));
  std::optional<SourceFrame> first;
  for (auto it = frame.globalMatch(*stack); it.hasNext();) {
    const auto match = it.next();
    SourceFrame found{match.captured(1) + QLatin1Char(':') + match.captured(2), match.captured(3).toInt()};
    QString path = match.captured(2);
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.startsWith(QLatin1String("velloran/"), Qt::CaseInsensitive)) return found;
    if (!first) first = found;
  }
  return first;
}

}  // namespace velloran

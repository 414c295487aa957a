#pragma once

#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "utils/json.h"

class QQmlEngine;

namespace velloran {

class AppApiException;

// A mark that travels with an exception object (copies and rethrows keep it): an exception that
// was already reported as a network failure is never reported again as a crash.
class ReportMark {
 public:
  bool reportedAsNetwork() const noexcept { return reportedAsNetwork_; }
  void setReportedAsNetwork() const noexcept { reportedAsNetwork_ = true; }

 private:
  mutable bool reportedAsNetwork_ = false;
};

// What the toolkit reports without an exception object: critical and fatal log messages and
// QML engine errors.
class ToolkitError : public std::runtime_error {
 public:
  explicit ToolkitError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct SourceFrame {
  QString source;
  int line = 0;
  bool operator==(const SourceFrame &) const = default;
};

// Sends short, scrubbed crash and network-failure reports to the back end: at most five distinct
// reports per kind and run, identical ones once, and up to five failed uploads retried after the
// next answer that arrived in time. Never throws into its callers.
class ErrorReporter {
 public:
  // Uploads one report; answers whether the back end accepted it.
  using Sender = std::function<QCoro::Task<bool>(Json report)>;

  static constexpr int kMaxPerKind = 5;
  static constexpr int kMaxQueued = 5;
  static constexpr int kMaxMessageLength = 300;

  ErrorReporter();
  static ErrorReporter &instance();

  // Keeps the sender and, once per process, chains the uncaught-error hooks: std::terminate
  // and Qt's message handler (critical and fatal messages). Later calls only replace the sender.
  // The process-wide reporter also becomes the API client's reporter.
  void install(Sender sender);
  // install() with the client-error upload of a fresh API client as the sender (start-up).
  void installWithApiSender();
  // Reports the errors a QML engine emits (the engine still prints them itself).
  void attachQmlEngine(QQmlEngine *engine);
  // For QCoreApplication::notify overrides: runs notify, and reports an exception escaping it
  // instead of letting it end the process (the event then counts as not handled).
  bool guardNotify(const std::function<bool()> &notify);

  QCoro::Task<> reportCrash(std::exception_ptr error, QString stack = {});
  QCoro::Task<> reportNetwork(std::exception_ptr error, QString path, std::optional<QString> host);
  void markReported(const std::exception_ptr &error);
  void markReported(const std::exception &error);
  void markReported(const AppApiException &error);
  void networkRecovered();

  static QString scrub(const QString &text);
  static QString apiPath(const QString &path);
  static QString describe(const std::exception_ptr &error);
  static QString clip(const QString &text);
  static std::optional<SourceFrame> appFrame(const std::optional<QString> &stack);
  // The unqualified type name of the exception object ("TransportError").
  static QString typeName(const std::exception_ptr &error);

  // The app's version (trimmed); a throwing provider leaves the version out of reports.
  void setVersionProvider(std::function<QString()> provider) { versionProvider_ = std::move(provider); }
  void setPlatformWord(QString word) { platformWord_ = std::move(word); }

  int queuedCount() const { return static_cast<int>(queue_.size()); }
  bool isFlushing() const { return flushing_; }
  bool hasSender() const { return static_cast<bool>(sender_); }

 private:
  QCoro::Task<> report(Json record);
  QCoro::Task<bool> send(Json report);
  QCoro::Task<> flush();
  void addAppFields(Json &report) const;
  static QString defaultVersion();

  std::shared_ptr<Sender> sender_;
  std::set<QString> reportedKeys_;
  std::map<std::string, int> counts_;
  std::deque<Json> queue_;
  bool flushing_ = false;
  std::function<QString()> versionProvider_;
  QString platformWord_;
};

}  // namespace velloran

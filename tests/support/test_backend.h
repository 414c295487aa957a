#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>
#include <memory>

#include "services/backend/api_bindings.h"
#include "utils/json.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

namespace velloran::test {

// One call to a control endpoint of the test back end at origin ("requests", "faults", ...),
// waiting up to 5 s; answers the body (empty when none came).
// One plain HTTP exchange with the back end (pages outside the API, such as /pay/<ref>); the
// answer's body, empty when none came within 5 s.
QByteArray backendRequest(const QUrl &url, const QByteArray &method, const QByteArray &body = {});
QByteArray backendControl(const QString &origin, const QByteArray &method, const QString &path,
                          const QByteArray &body = {});

// Runs velloran-test-backend on a free port of 127.0.0.1 for the life of the object and
// talks to its control endpoints.
class TestBackend {
 public:
  TestBackend() = default;
  ~TestBackend();
  TestBackend(const TestBackend &) = delete;
  TestBackend &operator=(const TestBackend &) = delete;

  // Starts the program with the given fixtures (default: the shared backend fixtures);
  // false with error set when it did not come up within a few seconds.
  bool start(const QString &fixturesDir = QString());
  void stop();

  quint16 port() const { return port_; }
  QString origin() const;  // "http://127.0.0.1:PORT"
  QString error() const { return error_; }

  // Control endpoints; each waits for the answer.
  Json requests();
  void clearRequests();
  void addFault(const Json &fault);
  void clearFaults();
  void reset();
  // Stores an order's state code as given (any JSON value) and ends a demo payment's turn.
  void setOrderState(const QString &orderRef, const Json &state);
  // Adds an order as given (with its catalogue plan when it names a plan_id).
  void addOrder(const Json &order);

  // The demo account of the fixtures.
  static QString demoEmail() { return QStringLiteral("demo@velloran.test"); }
  static QString demoPassword() { return QStringLiteral("velloran-demo"); }
  static QString demoToken() { return QStringLiteral("demo-session-token"); }

 private:
  QByteArray control(const QByteArray &method, const QString &path, const QByteArray &body = {}) {
    return backendControl(origin(), method, path, body);
  }

  std::unique_ptr<QProcess> process_;
  quint16 port_ = 0;
  QString error_;
};

// An active API origin that is always the given one (a running TestBackend's), never refreshed.
class FixedOriginProvider final : public ActiveOriginProvider {
 public:
  QString origin;
  QCoro::Task<QString> getActiveDomain() override { co_return QString(origin); }
  QCoro::Task<void> refreshActiveDomain(bool) override { co_return; }
};

// The API client's seams aimed at a running back end as the demo account: the active origin,
// empty preferences and a credential store holding the demo token. Installed while it lives.
class DemoAccountSeams {
 public:
  explicit DemoAccountSeams(const TestBackend &backend);
  ~DemoAccountSeams();
  DemoAccountSeams(const DemoAccountSeams &) = delete;
  DemoAccountSeams &operator=(const DemoAccountSeams &) = delete;

  MemoryPreferenceStore prefs;
  MemorySecureStore secrets;

 private:
  FixedOriginProvider origin_;
  ScopedPreferenceStore scopedPrefs_{prefs};
  ScopedSecureStore scopedSecrets_{secrets};
};

}  // namespace velloran::test

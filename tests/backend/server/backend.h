#pragma once

// A back end for tests and the demo: routes from routes.json in the fixtures folder, each
// answered from a fixture file (its name and text with ${name} filled from the path; a fixture
// named after the path that does not exist answers 404) or by a named handler that keeps state
// (sessions, orders, read state). Session routes need a known bearer token; every request must
// carry well-formed client headers. /assets/<file> serves the fixtures' assets folder without
// either check (faults apply). /pay/<ref> is the payment page of the card methods: GET shows the
// order with a Pay button, POST (the button) marks it paid (state 3); no session either.
//
// Control endpoints (never recorded, never faulted):
//   GET/DELETE /__control/requests   the recorded requests / forget them
//   POST /__control/faults           {"path", "method"?, "mode", "ms"?, "status"?, "body"?,
//                                     "content_type"?, "bytes"?, "times"?}
//        modes: delay (then answer normally), respond (status + body), drop (close the
//        connection), hang (never answer), malformed (200 with a broken JSON body),
//        oversize (200 with "bytes" bytes)
//   DELETE /__control/faults         clear every fault
//   POST /__control/orders           an order map, added as given (with its catalogue plan when
//                                     it has a plan_id and no plan)
//   POST /__control/orders/{ref}     {"state_code": any} stores the order's state as given
//   POST /__control/reset            faults, requests and state back to the fixtures

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QtHttpServer/QAbstractHttpServer>
#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

namespace velloran::testbackend {

using Json = nlohmann::ordered_json;

struct Request {
  QByteArray method;
  QString path;       // decoded, below the API prefix ("/account/profile")
  QString fullPath;   // decoded, as requested ("/api/app/v1/account/profile")
  QByteArray rawPath; // as sent
  QByteArray rawQuery;
  QMap<QString, QString> query;  // decoded; "+" is a space; the last of repeated names wins
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  Json json;                     // the parsed body (null when there is none)
  QMap<QString, QString> params; // from {name} parts of the route
  QString token;                 // the bearer token when it names a session
  QString email;                 // the account of that session

  QByteArray header(const QByteArray &name) const;
};

struct Reply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";

  static Reply json(const Json &value, int status = 200);
  static Reply error(int status, const QString &code, const QString &message);
};

class Backend;
using Handler = std::function<Reply(Backend &, const Request &)>;

struct Route {
  QByteArray method;
  QStringList parts;  // path split at "/", "{name}" captures one part
  bool session = true;
  QString fixture;
  QString handler;
  int status = 200;
};

struct Fault {
  QString path;
  QByteArray method;  // empty: any
  QString mode;
  int ms = 0;
  int status = 500;
  QByteArray body;
  QByteArray contentType = "application/json";
  qint64 bytes = 0;
  int times = -1;  // -1: until cleared
};

class Backend : public QAbstractHttpServer {
 public:
  explicit Backend(QString fixturesDir);
  bool load(QString *error);

  // Fixture text by file name (relative to the fixtures folder); empty when missing.
  QByteArray fixture(const QString &name) const;
  // The parsed fixture (null when missing or invalid), its ${name} parts filled from the
  // request when one is given.
  Json fixtureJson(const QString &name, const Request *request = nullptr) const;

  // State kept by the handlers.
  QHash<QString, QString> sessions;  // token → e-mail
  Json accounts = Json::array();     // [{email, password, token?, account{...}}]
  Json tickets = Json::object();     // ticket → e-mail (one use)
  QString emailCode;
  Json orders = Json::array();       // created and fixture orders
  std::map<QString, qint64> watermarks;
  std::map<QString, bool> autoRenew;
  QHash<QString, QString> depositOwners;  // unpaid deposit → the account it credits
  QSet<QString> redeemedCodes;       // gift codes used once
  int nextOrder = 1;
  std::map<QString, Json> referrals;  // e-mail → the overview's data, from referrals_overview.json

  Json *accountFor(const QString &email);
  Json *findOrder(const QString &ref);
  // Adds the catalogue's plan to an order that names one by plan_id and has none.
  void embedCatalogPlan(Json &order) const;
  // The order is paid (state 3); a deposit credits its account its amount and bonus, once.
  void markPaid(Json &order);
  // The account's referral overview, made from the fixture on first use.
  Json &referralsFor(const QString &email);
  QString issueToken(const QString &email);

 protected:
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
  void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

 private:
  Reply route(Request &request);
  Reply asset(const Request &request) const;
  // /pay/<ref>: the payment provider's page; a POST pays the order (a deposit credits then).
  Reply paymentPage(const Request &request);
  Reply control(const Request &request);
  std::optional<Fault> takeFault(const Request &request);
  void resetState();

  QString dir_;
  QList<Route> routes_;
  QList<Fault> faults_;
  Json recorded_ = Json::array();
};

// The named handlers of routes.json.
const std::map<QString, Handler> &handlers();

void writeReply(QTcpSocket *socket, const Reply &reply);

}  // namespace velloran::testbackend

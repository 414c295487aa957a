/*
 * Answers HTTP requests from a folder of fixture files and from state held in memory. load comes
 * first: it fills the route table and then has resetState build accounts, sessions and orders from
 * the fixtures. handleRequest turns the Qt request into a Request, passes control paths to
 * control, records the others, applies a matching fault and otherwise writes what route returns.
 * For API paths, route checks client headers, route, session and body in that order, then calls a
 * named handler or fills in a fixture. Handlers change the public members of Backend, so one
 * request's effect shows in later answers.
 */
#include "backend.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtHttpServer/QHttpServerRequest>

namespace velloran::testbackend {
namespace {

constexpr const char kPrefix[] = "/api/app/v1";
constexpr const char kAssetsPrefix[] = "/assets/";
constexpr const char kPayPrefix[] = "/pay/";

QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
  }
}

// Pluses are replaced before percent-decoding so that an encoded plus survives: "a+b%2Bc" becomes
// "a b+c".
QString decodeComponent(QByteArray text, bool plusAsSpace) {
  if (plusAsSpace) text.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// Pairs are split while still encoded, so an encoded "&" or "=" stays inside its name or value.
// The first "=" ends the name: "t=x=y&b" gives t → "x=y" and b → an empty text.
QMap<QString, QString> parseQuery(const QByteArray &raw) {
  QMap<QString, QString> out;
  if (raw.isEmpty()) return out;
  for (const QByteArray &pair : raw.split('&')) {
    if (pair.isEmpty()) continue;
    const int eq = pair.indexOf('=');
    const QByteArray name = eq < 0 ? pair : pair.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    out.insert(decodeComponent(name, true), decodeComponent(value, true));
  }
  return out;
}

// A status not listed here, such as the 202 of the client_error handler, goes out with the word
// "Status"; clients go by the number.
QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

QString jsonText(const std::string &s) { return QString::fromStdString(s); }

// ${name} → the path capture, ${query.name} → the query value, ${origin} → "http://" and the
// Host the client asked for (addresses of this back end as the client reaches it); JSON-escaped
// so a fixture stays valid JSON whatever the value holds.
QByteArray fillTemplate(QByteArray text, const Request &request) {
  static const QRegularExpression placeholder(QStringLiteral("\\$\\{([A-Za-z0-9_.]+)\\}"));
  QString s = QString::fromUtf8(text);
  QString out;
  qsizetype last = 0;
  auto it = placeholder.globalMatch(s);
  // Matches are taken from s while the result grows in out, so a value that itself contains
  // "${...}" is copied as text and not expanded again.
  while (it.hasNext()) {
    const auto m = it.next();
    out += s.mid(last, m.capturedStart() - last);
    const QString name = m.captured(1);
    // Stays empty for a name that the path or query did not supply, so an unknown placeholder
    // vanishes from the text.
    QString value;
    if (name.startsWith(QLatin1String("query."))) value = request.query.value(name.mid(6));
    else if (name == QLatin1String("origin")) value = QStringLiteral("http://") + QString::fromLatin1(request.header("Host"));
    else value = request.params.value(name);
    // dump() yields a quoted JSON string; cutting the first and last character leaves the escaped
    // inside, because the fixture brings its own quotes. A value a"b is inserted as a\"b.
    const std::string escaped = Json(value.toStdString()).dump();
    out += QString::fromStdString(escaped.substr(1, escaped.size() - 2));
    last = m.capturedEnd();
  }
  out += s.mid(last);
  return out.toUtf8();
}

// A route's fixture name with its path captures filled in ("content_help_article_${id}.json").
QString fixtureName(const QString &pattern, const QMap<QString, QString> &params) {
  QString name = pattern;
  for (auto it = params.begin(); it != params.end(); ++it) name.replace("${" + it.key() + '}', it.value());
  return name;
}

QByteArray contentTypeOf(const QString &file) {
  if (file.endsWith(QLatin1String(".png"))) return "image/png";
  if (file.endsWith(QLatin1String(".jpg")) || file.endsWith(QLatin1String(".jpeg"))) return "image/jpeg";
  if (file.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  if (file.endsWith(QLatin1String(".json"))) return "application/json";
  return "application/octet-stream";
}

}  // namespace

// The first header of that name wins, in any letter case. An absent header and an empty one both
// come back empty, so callers cannot tell them apart.
QByteArray Request::header(const QByteArray &name) const {
  for (const auto &[n, v] : headers)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

Reply Reply::json(const Json &value, int status) {
  Reply r;
  r.status = status;
  r.body = QByteArray::fromStdString(value.dump());
  return r;
}

Reply Reply::error(int status, const QString &code, const QString &message) {
  Json body = {{"error", {{"code", code.toStdString()}, {"message", message.toStdString()}}}};
  return json(body, status);
}

// Content-Length counts the bytes of the body; on a connection kept open it is what tells the
// client where this answer ends.
void writeReply(QTcpSocket *socket, const Reply &reply) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
  head += "Content-Type: " + reply.contentType + "\r\n";
  head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  head += "Connection: keep-alive\r\n\r\n";
  socket->write(head);
  socket->write(reply.body);
}

Backend::Backend(QString fixturesDir) : dir_(std::move(fixturesDir)) {}

// Reads the disk on each call, so an edited fixture shows in the next answer. A missing file and
// an empty one look the same to callers.
QByteArray Backend::fixture(const QString &name) const {
  QFile file(QDir(dir_).filePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

Json Backend::fixtureJson(const QString &name, const Request *request) const {
  // Placeholders are filled in the text before parsing, which is why fillTemplate escapes its
  // values for JSON.
  const QByteArray text = request ? fillTemplate(fixture(name), *request) : fixture(name);
  // The last argument turns exceptions off: bad or empty text gives a discarded value, which is
  // returned as null below.
  Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
  return value.is_discarded() ? Json() : value;
}

// On failure it sets error and returns false before the state is built. Rows are appended to
// routes_, so it is meant for one call per Backend.
bool Backend::load(QString *error) {
  const Json table = fixtureJson(QStringLiteral("routes.json"));
  if (!table.is_array()) {
    *error = QStringLiteral("routes.json missing or not a list in ") + dir_;
    return false;
  }
  for (const Json &row : table) {
    Route r;
    r.method = QByteArray::fromStdString(row.value("method", "GET"));
    // The leading "/" leaves an empty first part, "/a/b" giving "", "a", "b". The request path is
    // split the same way in route, so the two line up.
    r.parts = jsonText(row.value("path", "")).split('/');
    // A row without "auth" needs a session; any text other than "session" opens the route.
    r.session = row.value("auth", "session") == "session";
    r.fixture = jsonText(row.value("fixture", ""));
    r.handler = jsonText(row.value("handler", ""));
    r.status = row.value("status", 200);
    // Checking names here makes a misspelt handler fail at start, and lets route look handlers up
    // with at() without a missing key.
    if (!r.handler.isEmpty() && !handlers().count(r.handler)) {
      *error = QStringLiteral("unknown handler ") + r.handler;
      return false;
    }
    routes_.append(r);
  }
  resetState();
  return true;
}

// Puts back the state that handlers change. Routes, faults and recorded requests are left alone;
// control clears the latter two itself on a reset.
void Backend::resetState() {
  const Json data = fixtureJson(QStringLiteral("accounts.json"));
  accounts = data.value("accounts", Json::array());
  tickets = data.value("tickets", Json::object());
  emailCode = jsonText(data.value("email_code", "000000"));
  sessions.clear();
  // Accounts with a fixed token in the fixture are signed in from the start. Tokens handed out by
  // issueToken were dropped by the clear above.
  for (const Json &a : accounts)
    if (a.contains("token")) sessions.insert(jsonText(a["token"]), jsonText(a.value("email", "")));
  const Json list = fixtureJson(QStringLiteral("commerce_orders.json"));
  // The orders fixture may be missing or lack "data"; the list then starts empty.
  orders = list.is_object() && list.contains("data") ? list["data"].value("items", Json::array()) : Json::array();
  for (Json &o : orders) embedCatalogPlan(o);
  watermarks.clear();
  autoRenew.clear();
  depositOwners.clear();
  redeemedCodes.clear();
  // Numbering starts again, so order references repeat after a reset on the same day.
  nextOrder = 1;
  referrals.clear();
}

// The key is lower-cased so that one account has one overview however its address is typed.
// std::map keeps the returned reference valid while other accounts are added, until resetState
// clears the map.
Json &Backend::referralsFor(const QString &email) {
  auto it = referrals.find(email.toLower());
  if (it == referrals.end()) {
    const Json fixture = fixtureJson(QStringLiteral("referrals_overview.json"));
    it = referrals.emplace(email.toLower(), fixture.value("data", Json::object())).first;
  }
  return it->second;
}

void Backend::embedCatalogPlan(Json &order) const {
  if (order.contains("plan") || !order.contains("plan_id")) return;
  const Json catalog = fixtureJson(QStringLiteral("catalog_plans.json"));
  // The loop does not stop at a match, so of catalogue rows sharing a plan_id the last one is
  // kept.
  for (const Json &p : catalog["data"]["items"])
    if (p.value("plan_id", Json()) == order["plan_id"]) order["plan"] = p;
}

void Backend::markPaid(Json &order) {
  order["state_code"] = 3;
  // Ends the demo countdown, so later status reads do not pay the order again.
  order.erase("demo_reads_left");
  // take() removes the owner as it reads it, and that is what keeps a second payment from
  // crediting twice. Plan orders have no entry here, so for them just the state changes.
  const QString owner = depositOwners.take(jsonText(order.value("order_ref", Json(""))));
  if (Json *account = owner.isEmpty() ? nullptr : accountFor(owner)) {
    Json &fields = (*account)["account"];
    // A balance of 200 with a deposit of 10000 and a bonus of 500 becomes 10700.
    fields["balance_amount"] = fields.value("balance_amount", qint64(0)) + order.value("amount_total", qint64(0)) +
                               order.value("bonus", qint64(0));
  }
}

// The pointer leads into the orders array: appending an order or resetting the state can
// invalidate it, so don't keep it across either.
Json *Backend::findOrder(const QString &ref) {
  for (Json &o : orders)
    if (jsonText(o.value("order_ref", "")) == ref) return &o;
  return nullptr;
}

// Addresses match in any letter case. As with findOrder, the pointer is lost once accounts grows
// or is rebuilt.
Json *Backend::accountFor(const QString &email) {
  for (Json &a : accounts)
    if (QString::fromStdString(a.value("email", "")).compare(email, Qt::CaseInsensitive) == 0) return &a;
  return nullptr;
}

QString Backend::issueToken(const QString &email) {
  // Shared by the Backend objects of the process and not reset, so no token text is handed out
  // twice, even after resetState.
  static int counter = 0;
  const QString token = QStringLiteral("tok-%1-%2").arg(++counter).arg(QString::number(qHash(email) ^ quintptr(this), 16));
  sessions.insert(token, email);
  return token;
}

void Backend::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
  writeReply(socket, Reply::error(404, "not_found", "Not found"));
}

// Returning true tells Qt the request is taken, also where nothing has been written yet or ever
// will be.
bool Backend::handleRequest(const QHttpServerRequest &raw, QTcpSocket *socket) {
  Request request;
  request.method = methodName(raw.method());
  const QUrl url = raw.url();
  // The encoded forms are kept for the recording, while matching and handlers use the decoded
  // ones.
  request.rawPath = url.path(QUrl::FullyEncoded).toUtf8();
  request.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
  request.fullPath = url.path(QUrl::FullyDecoded);
  request.query = parseQuery(request.rawQuery);
  request.headers = raw.headers();
  request.body = raw.body();

  // Comes before recording and faults; otherwise reading the recorded requests would add to them,
  // and a fault could block its own removal.
  if (request.fullPath.startsWith(QLatin1String("/__control/"))) {
    writeReply(socket, control(request));
    return true;
  }

  Json headers = Json::array();
  // Each header becomes a two-item list instead of an object member, so repeated names and their
  // order are kept.
  for (const auto &[n, v] : request.headers) headers.push_back({n.toStdString(), v.toStdString()});
  // Recorded before any fault applies, so a request that is then dropped or left hanging is still
  // listed.
  recorded_.push_back({{"method", request.method.toStdString()},
                       {"path", request.rawPath.toStdString()},
                       {"query", request.rawQuery.toStdString()},
                       {"headers", headers},
                       {"body", request.body.toStdString()}});

  const std::optional<Fault> fault = takeFault(request);
  // Turns null when the socket is destroyed, which the delayed callbacks below check before they
  // touch it.
  QPointer<QTcpSocket> guard(socket);
  if (fault) {
    if (fault->mode == QLatin1String("hang")) return true;
    if (fault->mode == QLatin1String("drop")) {
      // The abort waits for the event loop, so the socket is not closed while the caller is still
      // working with it.
      QTimer::singleShot(0, socket, [guard] { if (guard) guard->abort(); });
      return true;
    }
    // Starts as an empty 200 with the JSON content type; the malformed and oversize modes change
    // just the body, and an unknown mode sends it as it is.
    Reply canned;
    if (fault->mode == QLatin1String("respond")) {
      canned.status = fault->status;
      canned.body = fault->body;
      canned.contentType = fault->contentType;
    } else if (fault->mode == QLatin1String("malformed")) {
      // Content-Length matches this cut text, so the client receives a complete answer and fails
      // at parsing, not at reading.
      canned.body = "{\"data\": {\"broken\": ";
    } else if (fault->mode == QLatin1String("oversize")) {
      canned.body = QByteArray(fault->bytes, ' ');
    }
    if (fault->mode != QLatin1String("delay")) {
      writeReply(socket, canned);
      return true;
    }
    // Delay: answer normally later, unless the client gave up meanwhile.
    auto shared = std::make_shared<Request>(std::move(request));
    // The request now lives in shared, since this function returns before the timer fires. route
    // runs at that later moment and sees the state as it is then.
    QTimer::singleShot(fault->ms, socket, [this, guard, shared] {
      if (!guard) return;
      writeReply(guard, route(*shared));
    });
    return true;
  }
  writeReply(socket, route(request));
  return true;
}

// The first fault added that fits wins, and matching it uses up one of its times. The path is the
// decoded full path with the API prefix and without the query.
std::optional<Fault> Backend::takeFault(const Request &request) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != request.fullPath) continue;
    if (!it->method.isEmpty() && it->method != request.method) continue;
    // Copied first because the erase below would destroy it. With times 2, the first match leaves
    // 1 and the second removes the fault; 0 or a negative number stays until cleared.
    Fault taken = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

Reply Backend::control(const Request &request) {
  const QString what = request.fullPath.mid(QStringLiteral("/__control/").size());
  if (what == QLatin1String("requests")) {
    if (request.method == "DELETE") {
      recorded_ = Json::array();
      return Reply::json({{"ok", true}});
    }
    return Reply::json({{"requests", recorded_}});
  }
  if (what == QLatin1String("faults")) {
    if (request.method == "DELETE") {
      faults_.clear();
      return Reply::json({{"ok", true}});
    }
    const Json body = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    if (!body.is_object() || !body.contains("path") || !body.contains("mode"))
      return Reply::error(400, "control.invalid", "fault needs path and mode");
    Fault f;
    f.path = jsonText(body["path"]);
    f.method = QByteArray::fromStdString(body.value("method", ""));
    f.mode = jsonText(body["mode"]);
    f.ms = body.value("ms", 0);
    f.status = body.value("status", 500);
    f.body = QByteArray::fromStdString(body.value("body", ""));
    f.contentType = QByteArray::fromStdString(body.value("content_type", "application/json"));
    f.bytes = body.value("bytes", 0);
    f.times = body.value("times", -1);
    faults_.append(f);
    return Reply::json({{"ok", true}});
  }
  if (what == QLatin1String("orders") && request.method == "POST") {
    // Adds an order as given (its plan from the catalogue when it names one and brings none).
    Json order = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    // order_ref must be text because findOrder reads it as a string, and reading another type that
    // way throws.
    if (!order.is_object() || !order.value("order_ref", Json()).is_string())
      return Reply::error(400, "control.invalid", "an order object with an order_ref text required");
    // findOrder returns the first match, so a second order with the same reference could not be
    // reached.
    if (findOrder(jsonText(order["order_ref"]))) return Reply::error(409, "control.exists", "The order exists");
    embedCatalogPlan(order);
    orders.push_back(std::move(order));
    return Reply::json({{"ok", true}});
  }
  if (what.startsWith(QLatin1String("orders/")) && request.method == "POST") {
    // Sets an order's state code as given (any JSON value) and ends a running demo payment.
    Json *order = findOrder(what.mid(7));
    const Json body = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    if (!order) return Reply::error(404, "order.not_found", "Order not found");
    if (!body.is_object() || !body.contains("state_code")) return Reply::error(400, "control.invalid", "state_code required");
    (*order)["state_code"] = body["state_code"];
    // Without this, a running countdown would later overwrite the state just set. Setting state 3
    // here does not credit a deposit; that happens in markPaid.
    order->erase("demo_reads_left");
    return Reply::json({{"ok", true}});
  }
  if (what == QLatin1String("reset")) {
    faults_.clear();
    recorded_ = Json::array();
    resetState();
    return Reply::json({{"ok", true}});
  }
  return Reply::error(404, "not_found", "Unknown control endpoint");
}

Reply Backend::asset(const Request &request) const {
  const QString name = request.fullPath.mid(int(strlen(kAssetsPrefix)));
  // Allows no slash and no leading dot, so a name such as "../routes.json" gets the 404 below.
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
  const QByteArray body = plainName.match(name).hasMatch() ? fixture(QStringLiteral("assets/") + name) : QByteArray();
  if (body.isEmpty()) return Reply::error(404, "not_found", "Not found");
  Reply reply;
  reply.body = body;
  reply.contentType = contentTypeOf(name);
  return reply;
}

Reply Backend::paymentPage(const Request &request) {
  Json *order = findOrder(request.fullPath.mid(int(strlen(kPayPrefix))));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  // Must run before paid is read, so that the answer to the POST already shows the paid page.
  // Posting again credits nothing more.
  if (request.method == "POST") markPaid(*order);
  else if (request.method != "GET") return Reply::error(405, "method_not_allowed", "Method not allowed");
  // Compared as JSON values because the control endpoint may have stored a state of another type,
  // which simply counts as unpaid.
  const bool paid = order->value("state_code", Json(0)) == Json(3);
  const QString ref = jsonText(order->value("order_ref", Json("")));
  // Amounts are in hundredths: 1999 is shown as 19.99.
  const QString amount = QString::number(order->value("amount_payable", qint64(0)) / 100.0, 'f', 2);
  const QString body = paid ? QStringLiteral("<p id=\"paid\">Paid. You can return to Velloran.</p>")
                            : QStringLiteral("<form method=\"post\"><button id=\"pay\" type=\"submit\">Pay</button></form>");
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  // The reference is escaped since a control request can bring any text. The three values go into
  // one arg() call, so a "%2" inside one of them is not replaced.
  reply.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Velloran test payment</title></head>"
                              "<body><h1>Order %1</h1><p>Amount due: ¥%2</p>%3</body></html>")
                   .arg(ref.toHtmlEscaped(), amount, body)
                   .toUtf8();
  return reply;
}

Reply Backend::route(Request &request) {
  // Pictures the fixtures point at and the payment page: no session, no client headers.
  if (request.fullPath.startsWith(QLatin1String(kAssetsPrefix))) return asset(request);
  if (request.fullPath.startsWith(QLatin1String(kPayPrefix))) return paymentPage(request);
  if (!request.fullPath.startsWith(QLatin1String(kPrefix)))
    return Reply::error(404, "not_found", "Not found");
  request.path = request.fullPath.mid(int(strlen(kPrefix)));

  // Client headers, as the production back end checks them.
  static const QRegularExpression device(QStringLiteral("^[0-9a-f]{32}$"));
  static const QRegularExpression client(QStringLiteral("^(android|windows|macos|ios|linux)/[0-9A-Za-z.+_-]{1,32}$"));
  // Accept is required, while the device and client headers may be absent and are refused just
  // when malformed.
  if (request.header("Accept").isEmpty()) return Reply::error(400, "client.accept_missing", "Accept header required");
  const QByteArray dev = request.header("X-Velloran-Device");
  if (!dev.isEmpty() && !device.match(QString::fromLatin1(dev)).hasMatch())
    return Reply::error(400, "client.invalid_device", "Malformed device id");
  const QByteArray cli = request.header("X-Velloran-Client");
  if (!cli.isEmpty() && !client.match(QString::fromLatin1(cli)).hasMatch())
    return Reply::error(400, "client.invalid_version", "Malformed client version");

  const QStringList parts = request.path.split('/');
  const Route *found = nullptr;
  // Separates a path that exists under another method (405) from one that matches no row (404).
  bool pathKnown = false;
  for (const Route &r : routes_) {
    if (r.parts.size() != parts.size()) continue;
    QMap<QString, QString> params;
    bool match = true;
    for (int i = 0; i < parts.size() && match; ++i) {
      const QString &p = r.parts[i];
      if (p.startsWith('{') && p.endsWith('}')) {
        // A capture needs text: "/orders/" does not match "/orders/{ref}".
        if (parts[i].isEmpty()) match = false;
        else params.insert(p.mid(1, p.size() - 2), parts[i]);
      } else if (p != parts[i]) {
        match = false;
      }
    }
    if (!match) continue;
    pathKnown = true;
    // Keeps looking, as another row may have the same path with this method. The first full match
    // wins, so a literal path must stand before a capture that would also fit it.
    if (r.method != request.method) continue;
    found = &r;
    request.params = params;
    break;
  }
  if (!found) {
    return pathKnown ? Reply::error(405, "method_not_allowed", "Method not allowed")
                     : Reply::error(404, "not_found", "Not found");
  }

  if (found->session) {
    const QByteArray auth = request.header("Authorization");
    const QString token = auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
    if (token.isEmpty() || !sessions.contains(token))
      return Reply::error(401, "auth.unauthorized", "Authentication required");
    // Set on session routes alone; a handler on an open route sees an empty token and email.
    request.token = token;
    request.email = sessions.value(token);
  }

  // For these methods handlers can rely on json being an object, as an empty or unparsable body is
  // refused here. For other methods json stays null.
  if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    if (!request.header("Content-Type").startsWith("application/json"))
      return Reply::error(415, "request.content_type", "JSON body required");
    request.json = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    if (!request.json.is_object()) return Reply::error(400, "request.invalid_body", "Body must be a JSON object");
  }

  if (!found->handler.isEmpty()) return handlers().at(found->handler)(*this, request);
  const QString file = fixtureName(found->fixture, request.params);
  const QByteArray text = fixture(file);
  // The names differ just when a capture was filled in, so an empty result then means an unknown
  // id. A fixed name without a file still answers with its route's status and an empty body.
  if (text.isEmpty() && found->fixture != file) return Reply::error(404, "not_found", "Not found");
  Reply reply;
  reply.status = found->status;
  reply.body = fillTemplate(text, request);
  if (file.endsWith(QLatin1String(".txt"))) reply.contentType = "text/plain; charset=utf-8";
  return reply;
}

}  // namespace velloran::testbackend

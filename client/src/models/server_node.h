#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "utils/json.h"
#include "utils/packed_object.h"

namespace velloran {

// A link or entry that cannot be read (the VMess texts, an unsupported Clash type).
class NodeFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A node asked for something it cannot be (a WireGuard node as an outbound).
class NodeStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A protocol the core configuration has no outbound for.
class NodeUnsupportedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One proxy server of a subscription. Copies share one object: the latency written by a
// test shows in every copy, and two nodes are equal only when they are the same object.
class ServerNode {
 public:
  struct Fields {
    QString name;
    QString server;
    int port = 0;
    QString type;
    std::optional<QString> credential;
    std::optional<QString> alterId;
    std::optional<QString> network;
    std::optional<QString> security;
    Json extra = Json::object();
  };

  explicit ServerNode(Fields fields);
  // A node whose extra is kept packed (fields.extra unused) and made the first time it is read:
  // most nodes of a subscription are never connected to, and the readers of every node ask
  // extraText(), which the packed form answers.
  ServerNode(Fields fields, PackedObject extra);

  const QString &name() const { return d_->fields.name; }
  const QString &server() const { return d_->fields.server; }
  int port() const { return d_->fields.port; }
  const QString &type() const { return d_->fields.type; }
  const std::optional<QString> &credential() const { return d_->fields.credential; }
  const std::optional<QString> &alterId() const { return d_->fields.alterId; }
  const std::optional<QString> &network() const { return d_->fields.network; }
  const std::optional<QString> &security() const { return d_->fields.security; }
  const Json &extra() const;
  // node_values::textForm(extra(), key), without making the extra.
  std::optional<QString> extraText(std::string_view key) const;

  std::optional<int> latency() const { return d_->latency; }
  void setLatency(std::optional<int> ms) const { d_->latency = ms; }

  bool operator==(const ServerNode &other) const { return d_ == other.d_; }
  bool operator!=(const ServerNode &other) const { return d_ != other.d_; }

  // "name (server:port)", for logs.
  QString toString() const;
  // name|server|port|type, exactly as stored.
  QString nodeKey() const;
  // The server-side identity: type|server|port|credential|sni|public key.
  QString endpointKey() const;

  // Share-link parsers: one trimmed line in, a node or nothing out.
  static std::optional<ServerNode> fromVless(const QString &line);
  static std::optional<ServerNode> fromVmess(const QString &line);  // nothing on failure
  static ServerNode fromVmessOrThrow(const QString &line);          // NodeFormatError
  static std::optional<ServerNode> fromTrojan(const QString &line);
  static std::optional<ServerNode> fromShadowsocks(const QString &line);
  static std::optional<ServerNode> fromHysteria2(const QString &line);
  static std::optional<ServerNode> fromTuic(const QString &line);
  static std::optional<ServerNode> fromAnytls(const QString &line);
  static std::optional<ServerNode> fromWireGuard(const QString &line);

  // The nodes of a link list or base64 text (nested layers included); never fails.
  static QList<ServerNode> parseFromContent(const QString &text);
  // The same without the nodes keep refuses, each tested as it is read (while it is at hand).
  static QList<ServerNode> parseFromContent(const QString &text, bool (*keep)(const ServerNode &));
  // One node of a Clash "proxies" entry; throws NodeFormatError.
  static ServerNode fromClashConfig(const Json &entry);
  static ServerNode fromClashConfig(Json &&entry);  // takes the entry over as the node's extra

  // The core's outbound for this node. Throws NodeStateError for WireGuard (an endpoint)
  // and NodeUnsupportedError for any other unknown type.
  Json toSingboxOutbound(const QString &tag = QStringLiteral("proxy")) const;

 private:
  struct Data {
    Data(Fields f, PackedObject packed) : fields(std::move(f)), packedExtra(std::move(packed)) {}
    ~Data();
    Fields fields;
    // Where it is set, fields.extra is made from it once, on the first read (from any thread).
    PackedObject packedExtra;
    std::once_flag extraMade;
    std::optional<int> latency;
  };
  std::shared_ptr<Data> d_;
};

// Helpers shared with the country detection and the planners.
namespace node_values {
// The value's text form: text as is, numbers and truth values written out, lists and maps
// as "[a, b]" and "{k: v}". nullopt for an absent or null value.
std::optional<QString> textForm(const Json *value);
std::optional<QString> textForm(const Json &object, std::string_view key);
// The same for a packed object, as its made Json would answer.
std::optional<QString> textForm(const PackedObject &object, std::string_view key);
// "1", "true", "yes", "on" → true; "0", "false", "no", "off" → false; else nothing.
std::optional<bool> parseTruthWord(const std::optional<QString> &value);
std::optional<bool> parseTruthWord(std::optional<QStringView> value);
// A whole decimal integer (sign allowed, surrounding spaces ignored) that fits an int.
std::optional<int> parseIntText(QStringView text);
// A JSON object nested at most 64 levels deep; nullopt otherwise.
std::optional<Json> parseJsonObjectBounded(std::string_view text);
}  // namespace node_values

}  // namespace velloran

// A node is one shared pointer, which moves as its bytes: a growing list moves them in one go.
Q_DECLARE_TYPEINFO(velloran::ServerNode, Q_RELOCATABLE_TYPE);

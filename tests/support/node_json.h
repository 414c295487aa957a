#pragma once

#include <QString>

#include "models/server_node.h"
#include "utils/json.h"

namespace velloran::test {

// Every stored field of a node as one compact JSON text (key order of extra included), so a
// table row can state the whole expected node.
inline QString nodeJson(const ServerNode &node) {
  auto opt = [](const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); };
  Json j = Json::object();
  j["name"] = node.name().toStdString();
  j["server"] = node.server().toStdString();
  j["port"] = node.port();
  j["type"] = node.type().toStdString();
  j["credential"] = opt(node.credential());
  j["alterId"] = opt(node.alterId());
  j["network"] = opt(node.network());
  j["security"] = opt(node.security());
  j["extra"] = node.extra();
  return dumpJsonQ(j);
}

// The same text built from a JSON literal, normalised through the parser.
inline QString normalizedJson(const QString &text) {
  auto v = parseJson(text);
  return v ? dumpJsonQ(*v) : QStringLiteral("<invalid expected JSON>");
}

}  // namespace velloran::test

// velloran-probe: looks at subscription text the way the engine does.
//   velloran-probe parse FILE      one JSON object per node: name, type, server, port,
//                                  credential, nodeKey, endpointKey, country
//   velloran-probe outbound FILE   one line per node: its core outbound, or {"error": "..."}
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <functional>
#include <map>

#include "models/server_node.h"
#include "services/subscription_service.h"
#include "utils/json.h"
#include "utils/node_utils.h"

using namespace velloran;

namespace {

void printLine(const Json &value) {
  const std::string text = dumpJson(value);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

std::optional<QList<ServerNode>> readNodes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "velloran-probe: cannot read %s\n", qPrintable(path));
    return std::nullopt;
  }
  return SubscriptionService::parseNodes(QString::fromUtf8(file.readAll()));
}

Json text(const QString &s) { return Json(s.toStdString()); }

int parseCommand(const QList<ServerNode> &nodes) {
  for (const ServerNode &node : nodes) {
    Json line = Json::object();
    line["name"] = text(node.name());
    line["type"] = text(node.type());
    line["server"] = text(node.server());
    line["port"] = node.port();
    line["credential"] = node.credential() ? text(*node.credential()) : Json(nullptr);
    line["nodeKey"] = text(node.nodeKey());
    line["endpointKey"] = text(node.endpointKey());
    const auto country = NodeUtils::extractCountryCodeFromNode(node);
    line["country"] = country ? text(*country) : Json(nullptr);
    printLine(line);
  }
  return 0;
}

int outboundCommand(const QList<ServerNode> &nodes) {
  for (const ServerNode &node : nodes) {
    try {
      printLine(node.toSingboxOutbound());
    } catch (const std::exception &e) {
      printLine(Json{{"error", e.what()}});
    }
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: velloran-probe parse FILE | outbound FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  using Command = std::function<int(const QList<ServerNode> &)>;
  const std::map<QString, Command> fileCommands{{"parse", parseCommand}, {"outbound", outboundCommand}};
  if (args.size() != 2) return usage();
  const auto it = fileCommands.find(args[0]);
  if (it == fileCommands.end()) return usage();
  const auto nodes = readNodes(args[1]);
  if (!nodes) return 1;
  return it->second(*nodes);
}

// velloran-probe: looks at subscription text the way the engine does.
//   velloran-probe parse FILE      one JSON object per node: name, type, server, port,
//                                  credential, nodeKey, endpointKey, country
//   velloran-probe dump FILE       one JSON object per node: every stored field, extra included
//   velloran-probe outbound FILE   one line per node: its core outbound, or {"error": "..."}
//   velloran-probe config FILE [--tun] [--global] [--socks N] [--http N] [--group K] [--rules RULES]
//                                  the core document for the first node, its failover group drawn
//                                  from the next K-1 nodes, in rule mode the routing-rules document
//                                  RULES converted; written compact on one line
//   velloran-probe rich FILE [--help]
//                                  FILE's text prepared as an announcement body is (Markdown to
//                                  cleaned HTML) and read as the rich-content view reads it: per
//                                  `a` and `img`, in order, one line with kind (link, button,
//                                  plain, image), label, cleaned, enabled and opens (the URL a
//                                  tap opens, or null); --help reads it as a help article does
//                                  and adds the picture handler's handled, address and message
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "models/node_utils.h"
#include "models/server_node.h"
#include "node_json.h"
#include "services/connection/singbox_config_assembly.h"
#include "services/connection/subscription_service.h"
#include "utils/json.h"
#include "screens/help/help_center_state.h"
#include "utils/rich_content.h"
#include "widgets/rich_content_document.h"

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

int parseCommand(const QList<ServerNode> &nodes, const QStringList &options) {
  if (!options.isEmpty()) return -1;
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

int dumpCommand(const QList<ServerNode> &nodes, const QStringList &options) {
  if (!options.isEmpty()) return -1;
  for (const ServerNode &node : nodes) {
    const QByteArray line = test::nodeJson(node).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

int outboundCommand(const QList<ServerNode> &nodes, const QStringList &options) {
  if (!options.isEmpty()) return -1;
  for (const ServerNode &node : nodes) {
    try {
      printLine(node.toSingboxOutbound());
    } catch (const std::exception &e) {
      printLine(Json{{"error", e.what()}});
    }
  }
  return 0;
}

std::optional<int> portOption(const QString &value) {
  bool ok = false;
  const int n = value.toInt(&ok);
  if (!ok || n < 0 || n > 65535) return std::nullopt;
  return n;
}

int configCommand(const QList<ServerNode> &nodes, const QStringList &options) {
  bool tun = false, global = false;
  int socks = 10808, http = 10809, group = 1;
  QString rulesPath;
  for (int i = 0; i < options.size(); ++i) {
    const QString &option = options[i];
    if (option == u"--tun") { tun = true; continue; }
    if (option == u"--global") { global = true; continue; }
    if (i + 1 >= options.size()) return -1;
    const QString value = options[++i];
    if (option == u"--rules") { rulesPath = value; continue; }
    const auto n = portOption(value);
    if (!n) return -1;
    if (option == u"--socks") socks = *n;
    else if (option == u"--http") http = *n;
    else if (option == u"--group" && *n >= 1) group = *n;
    else return -1;
  }
  if (nodes.isEmpty()) {
    std::fprintf(stderr, "velloran-probe: no node in the file\n");
    return 1;
  }
  CustomRules rules = SingboxConfigAssembly::_emptyCustomRules();
  if (!rulesPath.isEmpty() && !global) {
    QFile file(rulesPath);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "velloran-probe: cannot read %s\n", qPrintable(rulesPath));
      return 1;
    }
    const auto document = parseJson(file.readAll().toStdString());
    QString error;
    if (document) rules = SingboxConfigAssembly::_convertRoutingRules(*document, &error);
    else error = QStringLiteral("not JSON");
    if (!error.isEmpty()) std::fprintf(stderr, "velloran-probe: rules: %s\n", qPrintable(error));
  }
  const std::vector<ServerNode> failover(nodes.begin() + 1, nodes.begin() + std::min<qsizetype>(group, nodes.size()));
  try {
    printLine(SingboxConfigAssembly::_buildSingboxConfig(nodes.first(), rules.dns, rules.route, failover, http, tun,
                                                         global, socks));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "velloran-probe: %s\n", e.what());
    return 1;
  }
  return 0;
}

Json optionalText(const std::optional<QString> &value) { return value ? text(*value) : Json(nullptr); }

int richCommand(const QString &path, const QStringList &options) {
  const bool help = options == QStringList{QStringLiteral("--help")};
  if (!options.isEmpty() && !help) return -1;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "velloran-probe: cannot read %s\n", qPrintable(path));
    return 1;
  }
  const QString html = buildRichContentData(QString::fromUtf8(file.readAll())).html;
  HelpImageExtension helpImages;
  std::vector<RichContentExtension *> extensions;
  if (help) extensions.push_back(&helpImages);
  for (const RichElementReport &r : RichContentDocument::build(html, {}, extensions).report) {
    Json line = Json::object();
    line["kind"] = text(r.kind);
    line["label"] = text(r.label);
    line["cleaned"] = optionalText(r.cleaned);
    line["enabled"] = r.enabled;
    line["opens"] = optionalText(r.opens);
    if (help) {
      auto field = [&r](const char *key) {
        const QVariant value = r.data.value(QLatin1String(key));
        return value.isValid() ? text(value.toString()) : Json(nullptr);
      };
      line["handled"] = r.handled;
      line["address"] = field("address");
      line["message"] = field("message");
    }
    printLine(line);
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: velloran-probe parse FILE | dump FILE | outbound FILE | config FILE [--tun] [--global] [--socks N] "
               "[--http N] [--group K] [--rules RULES] | rich FILE [--help]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // Each command reads the nodes of FILE; a command answers -1 for options it does not take.
  using Command = std::function<int(const QList<ServerNode> &, const QStringList &)>;
  const std::map<QString, Command> fileCommands{
      {"parse", parseCommand}, {"dump", dumpCommand}, {"outbound", outboundCommand}, {"config", configCommand}};
  if (args.size() < 2) return usage();
  if (args[0] == u"rich") {
    const int code = richCommand(args[1], args.mid(2));
    return code < 0 ? usage() : code;
  }
  const auto it = fileCommands.find(args[0]);
  if (it == fileCommands.end()) return usage();
  const auto nodes = readNodes(args[1]);
  if (!nodes) return 1;
  const int code = it->second(*nodes, args.mid(2));
  return code < 0 ? usage() : code;
}

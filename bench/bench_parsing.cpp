// Parsing a large subscription: 10,000 mixed share links wrapped in base64, against a plain
// base64 decode of the same bytes, and a Clash document of 10,000 entries, against yaml-cpp's
// own parsing of it.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include "bench_timing.h"
#include "models/server_node.h"
#include "services/connection/connection_planners.h"
#include "services/connection/subscription_service.h"
#include "utils/encoding.h"

using namespace velloran;
using velloran::bench::timedAgainst;

namespace {

// Also the count every parse must return, so a single link or entry dropped by the parser fails
// the run. It gives 1,250 links of each of the 8 kinds and 2,500 Clash entries of each of the 4
// kinds.
constexpr int kNodes = 10'000;

QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The index goes into the host and the name, so no two links are alike. Each kind relies on
// QString::arg filling the lowest-numbered marker left.
QString linkFor(int i) {
  const QString host = QStringLiteral("node%1.example.com").arg(i);
  // "%99" and "%20" in this text also read as markers to QString::arg. Here %1 is lower, so it
  // alone is filled; below, name is always inserted by the last arg call, because a further one
  // could replace part of the escapes.
  const QString name = QStringLiteral("%E9%A6%99%E6%B8%AF%20%1").arg(i);  // "香港 <i>"
  switch (i % 8) {
    // The id keeps the 8-4-4-4-12 shape of a UUID by padding the index to four digits: i = 8 gives
    // 6d6f7a61-0008-4b1e-9a6e-0123456789ab.
    case 0:
      // The escaped path goes in as an argument: "%2F" in the pattern would be a placeholder.
      return QStringLiteral("vless://%1@%2:443?type=ws&security=tls&sni=%2&path=%4&host=%2&fp=chrome#%3")
          .arg(QStringLiteral("6d6f7a61-%1-4b1e-9a6e-0123456789ab").arg(i % 10000, 4, 10, QLatin1Char('0')), host, name,
               QStringLiteral("%2Fws"));
    // The JSON is filled in first and encoded after, since the markers would be lost inside the
    // base64.
    case 1:
      return "vmess://" + b64(QStringLiteral(R"({"v":"2","ps":"JP %1","add":"%2","port":"443","id":"uuid-%1","aid":"0",)"
                                             R"("net":"ws","type":"none","host":"%2","path":"/v","tls":"tls"})")
                                  .arg(i)
                                  .arg(host)
                                  .toUtf8());
    case 2:
      return QStringLiteral("trojan://password%1@%2:443?sni=%2&type=tcp#%3").arg(i).arg(host, name);
    // The first call fills %1 and %2 together, which leaves %3 and the escape %20; the index then
    // goes to %3, the lower of the two. The URL alphabet keeps '+' and '/' out of the part before
    // the '@'.
    case 3:
      return QStringLiteral("ss://%1@%2:8388#SG%20%3")
          .arg(QString::fromLatin1(QByteArray("aes-256-gcm:secret").toBase64(QByteArray::Base64UrlEncoding |
                                                                             QByteArray::OmitTrailingEquals)),
               host)
          .arg(i);
    case 4:
      return QStringLiteral("hysteria2://auth%1@%2:443?sni=%2&obfs=salamander&obfs-password=x&mport=20000-30000#US%20%1")
          .arg(i)
          .arg(host);
    case 5:
      return QStringLiteral("tuic://uuid-%1:pass@%2:443?congestion_control=bbr&sni=%2#DE%20%1").arg(i).arg(host);
    case 6:
      return QStringLiteral("anytls://pw%1@%2:443?sni=%2&insecure=0#%3").arg(i).arg(host, name);
    // Takes i % 8 == 7, so every index returns a link.
    default:
      return QStringLiteral("wg://privkey%1@%2:51820?publicKey=pub&ip=10.0.0.2/32&mtu=1420#WG%20%1").arg(i).arg(host);
  }
}

// Built once, on the first call, and shared by reference after that. The benchmarks call it before
// their loops, so building the text is not timed.
const QString &base64Subscription() {
  static const QString text = [] {
    QStringList lines;
    for (int i = 0; i < kNodes; ++i) lines << linkFor(i);
    // The whole list is encoded as one block, so the vmess links are base64 inside base64.
    return b64(lines.join(u'\n').toUtf8());
  }();
  return text;
}

// Built once like base64Subscription. Entries in braces alternate with an indented one, so both
// YAML styles are parsed.
const QString &clashSubscription() {
  static const QString text = [] {
    QString out = QStringLiteral("port: 7890\nmode: rule\nproxies:\n");
    for (int i = 0; i < kNodes; ++i) {
      switch (i % 4) {
        case 0:
          out += QStringLiteral("  - {name: \"HK %1\", type: vmess, server: n%1.example.com, port: 443, uuid: u-%1, "
                                "alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /v, headers: {Host: cdn.example}}}\n")
                     .arg(i);
          break;
        case 1:
          // The four spaces line the later keys up with "name" after the "  - "; with another
          // indent they would not belong to the same entry.
          out += QStringLiteral("  - name: JP %1\n    type: trojan\n    server: n%1.example.com\n    port: 443\n"
                                "    password: pw%1\n    sni: n%1.example.com\n    skip-cert-verify: false\n")
                     .arg(i);
          break;
        case 2:
          out += QStringLiteral("  - {name: SG %1, type: ss, server: n%1.example.com, port: 8388, cipher: aes-256-gcm, "
                                "password: \"secret\"}\n")
                     .arg(i);
          break;
        default:
          out += QStringLiteral("  - {name: US %1, type: hysteria2, server: n%1.example.com, port: 443, password: pw, "
                                "ports: 20000-30000, sni: n%1.example.com}\n")
                     .arg(i);
      }
    }
    return out;
  }();
  return text;
}

void BM_Base64DecodeOnly(benchmark::State &state) {
  const QByteArray bytes = base64Subscription().toUtf8();
  for (auto _ : state) {
    auto decoded = base64DecodeStrict(QByteArrayView(bytes));
    benchmark::DoNotOptimize(decoded);
  }
  // Counts the encoded input, not the shorter decoded output.
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// yaml-cpp's own parsing of the same document into a handler that keeps nothing: the floor
// of the Clash path.
class IgnoreEvents final : public YAML::EventHandler {
 public:
  // The bodies do nothing but have to be there: YAML::EventHandler declares these functions pure
  // virtual.
  void OnDocumentStart(const YAML::Mark &) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark &, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override {}
  void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// The number of documents of text (at most two), events dropped.
int yamlEvents(const std::string &text) {
  // Parsing uses up the stream, so each call makes a new one; its copy of the text is part of the
  // time measured. It must outlive the parser that reads from it.
  std::istringstream in(text);
  YAML::Parser parser(in);
  IgnoreEvents ignore;
  int documents = 0;
  while (documents < 2 && parser.HandleNextDocument(ignore)) ++documents;
  return documents;
}

void BM_YamlEventsOnly(benchmark::State &state) {
  const std::string text = clashSubscription().toStdString();
  for (auto _ : state) {
    // The text has no document separator, so exactly one is expected; zero would mean nothing was
    // parsed.
    if (yamlEvents(text) != 1) state.SkipWithError("wrong number of documents");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The counter x_decode is the parse time, freeing the nodes included, over a plain base64
// decode of the same bytes. With readRegions every node's region is read too, as connecting in
// automatic mode and opening the node picker do.
void parseLinksAgainstDecode(benchmark::State &state, bool readRegions) {
  const QString &text = base64Subscription();
  // The same text in the form the decoder takes, converted here so that the conversion is not
  // timed.
  const QByteArray bytes = text.toUtf8();
  timedAgainst(
      state, "x_decode", [&] { benchmark::DoNotOptimize(base64DecodeStrict(QByteArrayView(bytes))); },
      [&] {
        // The list is local to the lambda, so it is freed before timedAgainst stops the clock.
        auto nodes = SubscriptionService::parseNodes(text);
        // With kAnyRegion no node may be filtered out: the count check below applies to this
        // result too.
        if (readRegions) nodes = RegionAutoPlanner::candidates(nodes, NodeSelectionPreference::kAnyRegion);
        if (nodes.size() != kNodes) state.SkipWithError("wrong node count");
        benchmark::DoNotOptimize(nodes);
      });
  // Base64 is ASCII, so the QString's length equals its bytes.
  state.SetBytesProcessed(state.iterations() * text.size());
}

// BENCHMARK registers functions that take only the state, so these two wrappers fix the flag.
void BM_ParseBase64Links(benchmark::State &state) { parseLinksAgainstDecode(state, false); }
void BM_ParseLinksThenRegions(benchmark::State &state) { parseLinksAgainstDecode(state, true); }

// The counter x_yaml_cpp is the parse time, freeing the nodes included, over yaml-cpp's own
// parsing of the document.
void BM_ParseClashYaml(benchmark::State &state) {
  const QString &text = clashSubscription();
  // yaml-cpp reads UTF-8 and parseNodes takes the QString; both are ready before the timing
  // starts.
  const std::string utf8 = text.toStdString();
  timedAgainst(
      state, "x_yaml_cpp", [&] { benchmark::DoNotOptimize(yamlEvents(utf8)); },
      [&] {
        auto nodes = SubscriptionService::parseNodes(text);
        if (nodes.size() != kNodes) state.SkipWithError("wrong node count");
        benchmark::DoNotOptimize(nodes);
      });
  state.SetBytesProcessed(state.iterations() * text.size());
}

}  // namespace

BENCHMARK(BM_Base64DecodeOnly)->Unit(benchmark::kMillisecond);
// A fixed count gives timedAgainst 31 timings of each side to take the shortest from, however long
// one parse lasts. The reference runs twice per iteration, 62 times in all, but only its second
// run is timed.
BENCHMARK(BM_ParseBase64Links)->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(BM_ParseLinksThenRegions)->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(BM_YamlEventsOnly)->Unit(benchmark::kMillisecond);
// The ratio here rests on the shortest of 9 timings of each side.
BENCHMARK(BM_ParseClashYaml)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_MAIN();

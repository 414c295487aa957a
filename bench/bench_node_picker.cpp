// Opening the node picker on a large subscription: 5,000 nodes in 40 countries, named the
// way providers name them (the country is found in the name). Measures building the row and
// country models and reading the rows a first screen shows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>

#include "models/node_utils.h"
#include "screens/node_picker/node_picker_sheet.h"
#include "services/connection/latency_test_service.h"
#include "utils/preference_store.h"

using namespace velloran;

namespace {

constexpr int kNodes = 5'000;
// BM_OpenPicker5000 expects this many countries back. NodeUtils::countries() must hold at least 40
// entries; 5,000 / 40 gives each 125 nodes.
constexpr int kCountries = 40;

// The country changes with each node, the number in the name after each full turn: node 0 is
// number 1 of the first country, node 40 its number 2, and node 4,999 number 125 of the last
// (4,999 / 40 = 124, plus 1).
QList<ServerNode> makeNodes() {
  const auto &countries = NodeUtils::countries();
  QList<ServerNode> nodes;
  nodes.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    const CountryDefinition &country = countries[static_cast<size_t>(i % kCountries)];
    ServerNode::Fields fields;
    fields.name = QStringLiteral("%1 %2 | IPLC").arg(country.englishName).arg(i / kCountries + 1);
    fields.server = QStringLiteral("edge%1.example.test").arg(i);
    fields.port = 10000 + i;
    fields.type = i % 3 == 0 ? QStringLiteral("hysteria2") : QStringLiteral("vless");
    nodes << ServerNode(std::move(fields));
  }
  return nodes;
}

NodePickerOptions options(LatencyTestService &latency) {
  NodePickerOptions o;
  // A borrowed pointer: callers declare the service before the sheet, so it is destroyed after it.
  o.latencyService = &latency;
  o.currentNodeName = QStringLiteral("Japan 7 | IPLC");
  return o;
}

// Reads every role of the rows a 540 px body shows, and every pill.
void readFirstScreen(NodePickerSheet &sheet) {
  // The row count takes over from 8 when a filter leaves fewer rows. The role loops rely on
  // consecutive enum values.
  for (int row = 0; row < std::min(8, sheet.rows()->rowCount()); ++row)
    for (int role = NodePickerRowModel::KeyRole; role <= NodePickerRowModel::SemanticLabelRole; ++role)
      benchmark::DoNotOptimize(sheet.rows()->data(sheet.rows()->index(row), role));
  for (int row = 0; row < sheet.countries()->rowCount(); ++row)
    for (int role = NodePickerCountryModel::CodeRole; role <= NodePickerCountryModel::SemanticLabelRole; ++role)
      benchmark::DoNotOptimize(sheet.countries()->data(sheet.countries()->index(row), role));
}

void BM_OpenPicker5000(benchmark::State &state) {
  MemoryPreferenceStore store;
  LatencyTestService latency(LatencyTestService::Options{nullptr, nullptr, &store});
  const QList<ServerNode> nodes = makeNodes();
  const auto updatedAt = std::optional<QDateTime>(QDateTime::currentDateTime());
  for (auto _ : state) {
    // Building and destroying the sheet both count towards the time; the nodes, store and service
    // are made once, outside the loop.
    NodePickerSheet sheet(options(latency));
    sheet.applyNodes(nodes, updatedAt);
    readFirstScreen(sheet);
    benchmark::DoNotOptimize(sheet.nodeCountLabel());
    // A different count means the name detection missed a country or added one, so the models
    // timed were not the intended ones.
    if (sheet.countryOptions().size() != kCountries) state.SkipWithError("wrong number of countries");
  }
}

// Changing the filter on the same 5,000 nodes.
void BM_FilterChange5000(benchmark::State &state) {
  MemoryPreferenceStore store;
  LatencyTestService latency(LatencyTestService::Options{nullptr, nullptr, &store});
  NodePickerSheet sheet(options(latency));
  sheet.applyNodes(makeNodes(), std::nullopt);
  const QStringList codes = sheet.countryOptions();
  int i = 0;
  for (auto _ : state) {
    // Moves to the next code and wraps round: with 40 codes, the 41st iteration selects the first
    // again, and no filter is selected twice in a row.
    sheet.selectRegion(codes[i++ % codes.size()]);
    readFirstScreen(sheet);
  }
}

// The country detection alone, for comparison.
void BM_CountryDetection5000(benchmark::State &state) {
  const QList<ServerNode> nodes = makeNodes();
  for (auto _ : state)
    for (const ServerNode &node : nodes) benchmark::DoNotOptimize(NodeUtils::extractCountryCodeFromNode(node));
}

}  // namespace

BENCHMARK(BM_CountryDetection5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPicker5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChange5000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  // Created before any benchmark runs and destroyed after the last.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

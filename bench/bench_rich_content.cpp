// The rich-content view's block model of a long help article (about 100 KB of HTML, about 1,000
// blocks), against Qt's own rich-text import of the same HTML (QTextDocument::setHtml).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include "bench_timing.h"
#include "widgets/rich_content_document.h"

using namespace velloran;

namespace {

const QString &article() {
  static const QString html = [] {
    QString out;
    for (int i = 0; out.size() < 100 * 1024; ++i) {
      out += QStringLiteral("<h2>Section %1: connecting from a new network</h2>").arg(i);
      out += QStringLiteral(
                 "<p>When the <strong>connect button</strong> stays orange for more than <em>ten seconds</em>, open "
                 "the <a href=\"https://help.velloran.example/nodes/%1\">node list</a> and pick another region; "
                 "the <code>auto</code> mode does this by itself.</p>")
                 .arg(i);
      out += QStringLiteral("<ul><li>Tokyo %1 &amp; Osaka</li><li>Singapore <b>02</b></li><li>Los Angeles</li></ul>").arg(i);
      if (i % 4 == 0) out += QStringLiteral("<blockquote><p>Your routing mode carries over.</p></blockquote>");
      if (i % 6 == 0) out += QStringLiteral("<pre><code>proxy: 127.0.0.1:10808\nmode:  rule</code></pre>");
      if (i % 5 == 0) {
        out += QStringLiteral("<p><a href=\"https://velloran.example/upgrade?plan=2&amp;eztheme-btn\">Upgrade</a></p>");
      }
    }
    return out;
  }();
  return html;
}

void importWithQt(const QString &html) {
  QTextDocument document;
  document.setHtml(html);
  benchmark::DoNotOptimize(document.blockCount());
}

void BM_QtRichTextImport(benchmark::State &state) {
  const QString &html = article();
  for (auto _ : state) importWithQt(html);
  state.SetBytesProcessed(state.iterations() * html.size() * 2);
}

// The model as the view gets it (blocks and their maps). x_qt_import: its time over Qt's import
// of the same HTML, the two taken in turn.
void BM_RichBlockModel(benchmark::State &state) {
  const QString &html = article();
  int blocks = 0;
  bench::timedAgainst(state, "x_qt_import", [&] { importWithQt(html); }, [&] {
    RichContentDocument document;
    document.setHtml(html);
    blocks = document.rowCount();
    benchmark::DoNotOptimize(document.index(blocks - 1).data(RichContentDocument::BlockRole));
  });
  state.counters["blocks"] = blocks;
  state.counters["html_kb"] = double(html.toUtf8().size()) / 1024;
  state.SetBytesProcessed(state.iterations() * html.size() * 2);
}

}  // namespace

BENCHMARK(BM_QtRichTextImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichBlockModel)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // Qt's import needs fonts: a GUI application, without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

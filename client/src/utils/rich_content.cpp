/*
 * Turns Markdown or HTML into cleaned HTML and a plain-text rendering. buildRichContentData sends
 * text without a start tag through cmark-gfm first, runs both kinds through the same regex
 * removal, and derives the plain text from the result, so the two outputs match.
 * richContentPreview folds that plain text to one line. The calls share only constant patterns,
 * built on first use.
 */
#include "utils/rich_content.h"

#include <QByteArray>
#include <QRegularExpression>
#include <cstdlib>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace velloran {
namespace {

using RE = QRegularExpression;
constexpr auto kCI = RE::CaseInsensitiveOption;

// A name that cmark does not know is skipped, and rendering goes on without that extension.
void attachExtension(cmark_parser *parser, const char *name) {
  if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name)) {
    cmark_parser_attach_syntax_extension(parser, ext);
  }
}

}  // namespace

QString markdownToHtml(const QString &markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  // Unsafe keeps inline HTML for the sanitiser to judge; tagfilter still defuses the
  // dangerous raw tags GitHub filters.
  const int options = CMARK_OPT_UNSAFE;
  cmark_parser *parser = cmark_parser_new(options);
  for (const char *name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
    attachExtension(parser, name);
  }
  const QByteArray utf8 = markdown.toUtf8();
  cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
  cmark_node *document = cmark_parser_finish(parser);
  // tagfilter acts while rendering, so the extension list is needed again here. The list belongs
  // to the parser, which therefore has to outlive this call.
  char *rendered = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
  const QString html = QString::fromUtf8(rendered);
  std::free(rendered);
  cmark_node_free(document);
  cmark_parser_free(parser);
  return html;
}

QString sanitizeRichHtml(const QString &html) {
  // The lazy match ends at the first closing tag, so text between two scripts survives; the dot
  // option lets a script span lines.
  static const RE kScript(QStringLiteral("<script[^>]*>.*?</script>"),
                          kCI | RE::DotMatchesEverythingOption);
  static const RE kEventHandler(QStringLiteral("\\son\\w+=(\"[^\"]*\"|'[^']*'|[^\\s>]+)"), kCI);
  static const RE kScriptLink(
      QStringLiteral("(?:href|src)\\s*=\\s*(?:\"\\s*javascript:[^\"]*\"|'\\s*javascript:[^']*')"), kCI);
  QString out = html;
  out.remove(kScript);
  out.remove(kEventHandler);
  out.remove(kScriptLink);
  return out;
}

QString plainTextFromHtml(const QString &html) {
  static const RE kBreak(QStringLiteral("<br\\s*/?>"), kCI);
  static const RE kParagraphEnd(QStringLiteral("</p\\s*>"), kCI);
  static const RE kItemEnd(QStringLiteral("</li\\s*>"), kCI);
  static const RE kTag(QStringLiteral("<[^>]+>"));
  static const RE kBlanks(QStringLiteral("[ \\t]+"));
  static const RE kLineFeeds(QStringLiteral("\\n{3,}"));
  QString out = html;
  out.replace(kBreak, QStringLiteral("\n"));
  out.replace(kParagraphEnd, QStringLiteral("\n\n"));
  out.replace(kItemEnd, QStringLiteral("\n"));
  // Runs after the break, paragraph and item rules, which need their tags intact. A space instead
  // of nothing keeps the words of adjacent table cells apart.
  out.replace(kTag, QStringLiteral(" "));
  // One after the other, so "&amp;lt;" ends as "<".
  out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  // Decoded only after tags are gone, so an escaped "&lt;b&gt;" stays in the text as "<b>".
  out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  out.replace(kBlanks, QStringLiteral(" "));
  out.replace(kLineFeeds, QStringLiteral("\n\n"));
  return out.trimmed();
}

RichContentData buildRichContentData(const QString &text) {
  static const RE kStartTag(QStringLiteral("<[a-zA-Z][^>]*>"));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  // A start tag needs a letter right after "<", so "a < b" is still treated as Markdown.
  const QString html = trimmed.contains(kStartTag) ? trimmed : markdownToHtml(trimmed);
  const QString cleaned = sanitizeRichHtml(html);
  return {cleaned, plainTextFromHtml(cleaned)};
}

QString richContentPreview(const QString &text) {
  // With Unicode properties on, "\s" also matches characters such as the no-break space.
  static const RE kSpace(QStringLiteral("\\s+"), RE::UseUnicodePropertiesOption);
  QString plain = buildRichContentData(text).plainText;
  plain.replace(kSpace, QStringLiteral(" "));
  return plain.trimmed();
}

}  // namespace velloran

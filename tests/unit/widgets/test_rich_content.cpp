/*
 * Checks how HTML becomes a flat list of display blocks, and which links and pictures in it may be
 * used. Most tests pass a snippet to RichContentDocument::build and inspect the result: the
 * blocks, the list of link addresses, and a report on links and pictures. The link helpers are
 * also called directly, with a recording launcher in place of the real one. The last test uses the
 * document as a model, where rich text names a link by its index and activateLink turns that index
 * back into an address.
 */
#include <QtTest>

#include "coro_test.h"
#include "recording_url_launcher.h"
#include "utils/url_launcher.h"
#include "utils/uri.h"
#include "widgets/rich_content_document.h"
#include "widgets/rich_content_links.h"

using namespace velloran;

namespace {

// Takes every `a` of class "mine" (even a marked button link) and every picture.
class MineExtension final : public RichContentExtension {
 public:
  bool matches(const RichElement &e) const override {
    return (e.name() == QLatin1String("a") && e.classes().contains(QStringLiteral("mine"))) ||
           e.name() == QLatin1String("img");
  }
  QVariantMap build(const RichElement &e) const override {
    // A missing src gives an empty text, so both keys are present for links and pictures alike.
    return {{QStringLiteral("text"), e.textContent()}, {QStringLiteral("src"), e.attribute(QStringLiteral("src")).value_or(QString())}};
  }
};

// Builds with the default style and no extensions, and drops the links and the report; tests that
// need those call build themselves.
std::vector<RichBlock> blocksOf(const QString &html) { return RichContentDocument::build(html).blocks; }

QStringList plainTexts(const std::vector<RichBlock> &blocks) {
  QStringList out;
  for (const RichBlock &b : blocks) out.append(b.plainText);
  return out;
}

}  // namespace

class TestRichContent : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Only http, https and mailto (any case) open; a link without a scheme never does.
  void linkPolicy_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("opens");  // "" = nothing
    // Scheme and host are lowered but the path keeps its case, so Plans stays as written.
    QTest::newRow("upper-case HTTPS") << "HTTPS://Velloran.example/Plans" << "https://velloran.example/Plans";
    QTest::newRow("spaces around") << "  https://a.example/p?q=1  " << "https://a.example/p?q=1";
    QTest::newRow("mailto") << "mailto:help@velloran.example" << "mailto:help@velloran.example";
    QTest::newRow("http") << "http://a.example" << "http://a.example";
    QTest::newRow("ftp") << "ftp://a.example/file" << "";
    QTest::newRow("tel") << "tel:+8612345" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("javascript, mixed case and spaces") << "  JavaScript:alert(1)" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("custom app scheme") << "velloran://login?t=x" << "";
    QTest::newRow("data") << "data:text/html,<b>x</b>" << "";
    QTest::newRow("no scheme") << "www.a.example" << "";
    QTest::newRow("fragment only") << "#top" << "";
    QTest::newRow("relative path") << "/plans" << "";
    // The bracket opens an IPv6 host that is never closed, so there is no address to open although
    // the scheme is an allowed one.
    QTest::newRow("does not parse") << "http://[::1/x" << "";
    QTest::newRow("empty") << "   " << "";
  }
  void linkPolicy() {
    QFETCH(QString, href);
    QFETCH(QString, opens);
    const std::optional<QUrl> target = richLinkTarget(href);
    // An absent target is compared as an empty text, which is why "" in the table means that
    // nothing opens. The comparison uses the encoded form of the address.
    QCOMPARE(target ? QString::fromUtf8(target->toEncoded()) : QString(), opens);
    test::RecordingUrlLauncher launcher;
    ScopedUrlLauncher scoped(launcher);
    // The same href goes through the opening path too: the return value and the number of recorded
    // launches must agree with the target found above, so a refused link never reaches the
    // launcher.
    QCOMPARE(openRichLink(href), !opens.isEmpty());
    QCOMPARE(launcher.opened.size(), opens.isEmpty() ? 0 : 1);
  }

  void uriReferences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("absolute") << "https://a.example/x?p=1&eztheme-btn#f" << true << "https" << "p=1&eztheme-btn" << "f";
    // The query comes back without its question mark, and a reference without a scheme still
    // parses, so a marker can be found in an href that has no address.
    QTest::newRow("query only") << "?eztheme-btn" << true << "" << "eztheme-btn" << "";
    QTest::newRow("path") << "www.a.example/p" << true << "" << "" << "";
    QTest::newRow("network path") << "//cdn.example/i.png" << true << "" << "" << "";
    // A colon in the first segment would have to end a scheme, and "a b" cannot be one because of
    // its space, so the text is refused instead of being read as a path.
    QTest::newRow("colon in first segment") << "a b:c" << false << "" << "" << "";
    QTest::newRow("bad host") << "https://a b.example/" << false << "" << "" << "";
  }
  void uriReferences() {
    QFETCH(QString, text);
    QFETCH(bool, parses);
    const std::optional<Uri> uri = parseUriReference(text);
    QCOMPARE(uri.has_value(), parses);
    // A text that fails to parse has no parts to compare, so the columns after "parses" are not
    // read for those rows.
    if (!uri) return;
    QFETCH(QString, scheme);
    QFETCH(QString, query);
    QFETCH(QString, fragment);
    QCOMPARE(uri->scheme, scheme);
    QCOMPARE(uri->query, query);
    QCOMPARE(uri->fragment, fragment);
  }

  // A link is a button by its class or a marker in its href; the cleaned address drops the
  // markers and keeps the rest as written.
  void buttonLinks_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("kind");     // of the report
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("cleaned");  // "-" = none
    QTest::addColumn<QString>("opens");    // "-" = nothing
    QTest::newRow("query marker among others")
        << R"(<a href="https://a.example/buy?plan=2&eztheme-btn&ref=n">Buy</a>)"
        << "button" << "Buy" << "https://a.example/buy?plan=2&ref=n" << "https://a.example/buy?plan=2&ref=n";
    QTest::newRow("the &amp; form cmark writes")
        << R"(<a href="https://a.example/buy?plan=2&amp;eztheme-btn&amp;ref=n">Buy</a>)"
        << "button" << "Buy" << "https://a.example/buy?plan=2&ref=n" << "https://a.example/buy?plan=2&ref=n";
    // The spaces around the marker do not hide it, and the whole item goes, spaces included,
    // leaving plan=2&ref=n.
    QTest::newRow("items are trimmed for the test, kept as written")
        << R"(<a href="https://a.example/buy?plan=2& eztheme-btn &ref=n">Buy</a>)"
        << "button" << "Buy" << "https://a.example/buy?plan=2&ref=n" << "https://a.example/buy?plan=2&ref=n";
    QTest::newRow("class= marker") << R"(<a href="https://a.example/buy?class=eztheme-btn">Buy</a>)"
                                   << "button" << "Buy" << "https://a.example/buy" << "https://a.example/buy";
    QTest::newRow("fragment marker") << R"(<a href="https://a.example/buy#eztheme-btn">Buy</a>)"
                                     << "button" << "Buy" << "https://a.example/buy" << "https://a.example/buy";
    QTest::newRow("other fragment kept") << R"(<a href="https://a.example/buy?eztheme-btn#faq">Buy</a>)"
                                         << "button" << "Buy" << "https://a.example/buy#faq" << "https://a.example/buy#faq";
    // Once the marker and the empty items are gone no item is left, so the question mark goes as
    // well.
    QTest::newRow("empty items dropped") << R"(<a href="https://a.example/buy?&&eztheme-btn&">Buy</a>)"
                                         << "button" << "Buy" << "https://a.example/buy" << "https://a.example/buy";
    QTest::newRow("empty text shows the cleaned address")
        << R"(<a href="https://a.example/buy?eztheme-btn">  </a>)"
        << "button" << "https://a.example/buy" << "https://a.example/buy" << "https://a.example/buy";
    QTest::newRow("class without a usable href: disabled")
        << R"(<a class="cta eztheme-btn">Soon</a>)" << "button" << "Soon" << "-" << "-";
    QTest::newRow("marker only: nothing left") << R"(<a href="?eztheme-btn">Go</a>)" << "button" << "Go" << "-" << "-";
    // Being a button and being openable are separate questions: the marker is removed and tel:123
    // remains as the cleaned address, yet nothing opens because the scheme is not allowed.
    QTest::newRow("button to a refused scheme") << R"(<a href="tel:123?eztheme-btn">Call</a>)"
                                                << "button" << "Call" << "tel:123" << "-";
    // The marker must be the whole item, so eztheme-btn=1 is ordinary data. The link stays a plain
    // link and its query is opened unchanged.
    QTest::newRow("eztheme-btn=1 is no marker") << R"(<a href="https://a.example/x?eztheme-btn=1">X</a>)"
                                                << "link" << "X" << "-" << "https://a.example/x?eztheme-btn=1";
    QTest::newRow("unparsable href is no marker") << R"(<a href="http://[bad?eztheme-btn">X</a>)"
                                                  << "link" << "X" << "-" << "-";
    QTest::newRow("no href: styled, not clickable") << R"(<a>old client</a>)" << "plain" << "old client" << "-" << "-";
  }
  void buttonLinks() {
    QFETCH(QString, html);
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(QString, cleaned);
    QFETCH(QString, opens);
    const auto built = RichContentDocument::build(html);
    // QCOMPARE leaves the test function when it fails, so this size check also guards the index on
    // the next line. The later checks of blocks.size() do the same.
    QCOMPARE(built.report.size(), size_t(1));
    const RichElementReport &r = built.report[0];
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.label, label);
    QCOMPARE(r.cleaned.value_or("-"), cleaned);
    QCOMPARE(r.opens.value_or("-"), opens);
    if (kind == QLatin1String("button")) {
      QCOMPARE(built.blocks.size(), size_t(1));
      QCOMPARE(built.blocks[0].kind, RichBlock::Kind::Button);
      QCOMPARE(built.blocks[0].label, label);
      // A button is enabled when a cleaned address exists, even if that address does not open: the
      // tel row is enabled, while the row without an href and the marker-only row are not.
      QCOMPARE(r.enabled, cleaned != QLatin1String("-"));
    }
  }

  void normalizeDirect() {
    QCOMPARE(normalizeEzThemeButtonUrl(std::nullopt), std::nullopt);
    QCOMPARE(normalizeEzThemeButtonUrl(QStringLiteral("  ")), std::nullopt);
    // The fragment was the marker and nothing else is left, so the result is no value and not an
    // empty text.
    QCOMPARE(normalizeEzThemeButtonUrl(QStringLiteral("#eztheme-btn")), std::nullopt);
    // Spaces are trimmed at the ends of the address and around the fragment. The marker item is
    // dropped from the query, which leaves a=1, and the fragment top stays because it is no
    // marker.
    QCOMPARE(normalizeEzThemeButtonUrl(QStringLiteral(" https://a.example/?a=1&class=eztheme-btn # top ")),
             std::optional<QString>(QStringLiteral("https://a.example/?a=1#top")));
    QVERIFY(isEzThemeButtonQueryMarker(QStringLiteral(" class=eztheme-btn ")));
    QVERIFY(!isEzThemeButtonQueryMarker(QStringLiteral("eztheme-btn=1")));
    // The class alone is not enough; the element must be a link, so a span with the same class is
    // no button.
    QVERIFY(!isEzThemeButton(QStringLiteral("span"), {QStringLiteral("eztheme-btn")}, std::nullopt));
  }

  // Caller extensions first, then the button link, then the plain link.
  void handlerOrder() {
    MineExtension mine;
    // The first link fits all three handlers, the second fits button and plain link, and the third
    // only the plain link, so each block shows which handler came first. The picture goes to the
    // extension as well.
    const QString html = QStringLiteral(
        "<p><a class='mine eztheme-btn' href='https://a.example?eztheme-btn'>A</a>"
        "<a class='eztheme-btn' href='https://b.example'>B</a>"
        "<a href='https://c.example'>C</a> <img src='https://d.example/i.png'></p>");
    const auto built = RichContentDocument::build(html, {}, {&mine});
    QCOMPARE(built.blocks.size(), size_t(4));
    QCOMPARE(built.blocks[0].kind, RichBlock::Kind::Extension);
    QCOMPARE(built.blocks[0].data.value("text").toString(), QStringLiteral("A"));
    QCOMPARE(built.blocks[1].kind, RichBlock::Kind::Button);
    QCOMPARE(built.blocks[2].kind, RichBlock::Kind::Text);
    // The rich text carries the link's index, not its address. C gets index 0 although it is the
    // third link, because the links taken by the extension and by the button are not entered in
    // the list.
    QVERIFY(built.blocks[2].richText.startsWith(QStringLiteral("<a href=\"0\"")));
    QCOMPARE(built.links, QStringList{QStringLiteral("https://c.example")});
    QCOMPARE(built.blocks[3].kind, RichBlock::Kind::Extension);
    QCOMPARE(built.blocks[3].data.value("src").toString(), QStringLiteral("https://d.example/i.png"));
    QStringList kinds;
    // A star marks an element that an extension took. The first entry reads link* and not button*,
    // since the extension took it before the button rule applied.
    for (const auto &r : built.report) kinds << r.kind + (r.handled ? "*" : "");
    QCOMPARE(kinds, (QStringList{"link*", "button", "link", "image*"}));
  }

  void headingSizes_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<double>("bottom");
    QTest::newRow("h1") << "h1" << 24.0 << 800 << 12.0;
    QTest::newRow("h2") << "h2" << 20.0 << 800 << 12.0;
    QTest::newRow("h3") << "h3" << 16.0 << 700 << 10.0;
    QTest::newRow("h4") << "h4" << 14.0 << 700 << 10.0;
    QTest::newRow("p") << "p" << 14.0 << 400 << 14.0;
  }
  void headingSizes() {
    QFETCH(QString, tag);
    QFETCH(double, size);
    QFETCH(int, weight);
    QFETCH(double, bottom);
    // bodyMedium 14 and titleMedium 16, as the view passes them.
    const auto blocks = blocksOf(QStringLiteral("<%1>Title</%1><p>after</p>").arg(tag));
    QCOMPARE(blocks.size(), size_t(2));
    QCOMPARE(blocks[0].fontSize, size);
    QCOMPARE(blocks[0].fontWeight, weight);
    QCOMPARE(blocks[0].bottomMargin, bottom);
    QCOMPARE(blocks[0].lineHeight, 1.6);
  }

  void nestedLists() {
    // Covers a bullet list three levels deep with a numbered one inside, then an item of two
    // paragraphs, then a numbered list that starts at 3. The blocks come out flat, in reading
    // order, and depth and marker alone keep the structure.
    const auto blocks = blocksOf(QStringLiteral(
        "<ul><li>a<ul><li>b</li><li>c<ol><li>d</li></ol></li></ul></li><li><p>e</p><p>e2</p></li></ul>"
        "<ol start=\"3\"><li>x</li><li>y</li></ol>"));
    QCOMPARE(plainTexts(blocks), (QStringList{"a", "b", "c", "d", "e", "e2", "x", "y"}));
    QStringList markers;
    QList<int> depths;
    for (const auto &b : blocks) {
      markers << b.marker;
      depths << b.depth;
    }
    // The bullet changes with the depth, from • to ◦, and each numbered list counts for itself: d
    // starts at 1 and x at 3. The second paragraph of an item, e2, has an empty marker so that the
    // item shows one bullet only.
    QCOMPARE(markers, (QStringList{"•", "◦", "◦", "1.", "•", "", "3.", "4."}));
    QCOMPARE(depths, (QList<int>{1, 2, 2, 3, 1, 1, 1, 1}));
    // b is an item with another after it, so it gets the item spacing of 8; d and y each close
    // their list and get 16. The paragraph in e keeps the paragraph margin of 14.
    QCOMPARE(blocks[1].lineHeight, 1.55);
    QCOMPARE(blocks[1].bottomMargin, 8.0);
    QCOMPARE(blocks[3].bottomMargin, 16.0);  // a list's end
    QCOMPARE(blocks[4].bottomMargin, 14.0);  // an item's paragraph
    QCOMPARE(blocks[7].bottomMargin, 16.0);
  }

  // White space kept exactly; the newline right after <pre> and the trailing ones dropped.
  void preformatted() {
    // The newline to be dropped follows <code>, not <pre> itself. The two spaces before a: must
    // survive, because indentation carries meaning in YAML, and the entities are decoded to <2>.
    const auto blocks = blocksOf(QStringLiteral("<pre><code class=\"language-yaml\">\n  a: 1\n    b: &lt;2&gt;\n\n</code></pre><p>x</p>"));
    QCOMPARE(blocks.size(), size_t(2));
    QCOMPARE(blocks[0].kind, RichBlock::Kind::Pre);
    QCOMPARE(blocks[0].text, QStringLiteral("  a: 1\n    b: <2>"));
    QCOMPARE(blocks[0].bottomMargin, 16.0);
    // A block of nothing but spaces is left out altogether.
    QCOMPARE(blocksOf(QStringLiteral("<pre>   </pre>")).size(), size_t(0));
  }

  // Nothing of the input's own styling or script survives; text is escaped.
  void untrustedMarkup() {
    // Mixes elements whose content must vanish (style, script, iframe, svg), attributes that must
    // be dropped, upper-case tags, a comment and unquoted attribute values.
    const auto blocks = blocksOf(QStringLiteral(
        "<style>p{color:red}</style><script>alert(1)</script><p style=\"color:red\" onclick=\"x()\">Hi &amp; "
        "&lt;b&gt;bye&lt;/b&gt; \"q\"</p><img src=x onerror=alert(1)><iframe src=\"https://a.example\">f</iframe>"
        "<svg><text>s</text></svg><P>Up<BR>per</P><!-- note --><a href=javascript:alert(1)>j</a>"));
    // The texts f and s are gone along with their elements, and BR has become a newline. The empty
    // second entry is the picture, which has no plain text.
    QCOMPARE(plainTexts(blocks), (QStringList{"Hi & <b>bye</b> \"q\"", "", "Up\nper", "j"}));
    QCOMPARE(blocks[1].kind, RichBlock::Kind::Image);
    QCOMPARE(blocks[1].source, QString());  // unquoted src=x: relative, never loaded
    QCOMPARE(blocks[0].richText, QStringLiteral("Hi &amp; &lt;b&gt;bye&lt;/b&gt; &quot;q&quot;"));
    // No block may carry over the input's colours, handlers or script addresses. The link j still
    // appears as a link, but only with its index, so the word javascript is absent even there.
    for (const auto &b : blocks) {
      QVERIFY(!b.richText.contains("red"));
      QVERIFY(!b.richText.contains("onclick"));
      QVERIFY(!b.richText.contains("javascript"));
      QVERIFY(!b.richText.contains("<img"));
    }
    QVERIFY(blocks[3].richText.startsWith("<a href=\"0\""));
    // The report shows the other half: the link is kept for display, but it has no address to
    // open.
    QCOMPARE(RichContentDocument::build(QStringLiteral("<a href=javascript:alert(1)>j</a>")).report[0].opens, std::nullopt);
  }

  // Pictures load from http(s) with a host only; a picture inside a link opens the link.
  void imageSources_data() {
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("loads");
    QTest::newRow("https") << "https://cdn.velloran.example/i.png" << "https://cdn.velloran.example/i.png";
    // The blanks around the address are trimmed, but the upper-case scheme is kept as written,
    // unlike a link target, whose scheme is lowered.
    QTest::newRow("upper-case HTTP") << " HTTP://cdn.velloran.example/i.svg " << "HTTP://cdn.velloran.example/i.svg";
    QTest::newRow("file") << "file:///etc/hosts" << "";
    // The scheme rule also keeps content from showing files built into the application.
    QTest::newRow("qrc") << "qrc:/Velloran/assets/icons/velloran_splash_logo.png" << "";
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << "";
    QTest::newRow("relative") << "/assets/i.png" << "";
    QTest::newRow("network path") << "//cdn.velloran.example/i.png" << "";
    QTest::newRow("no host") << "http:///i.png" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
  }
  void imageSources() {
    QFETCH(QString, src);
    QFETCH(QString, loads);
    const auto built = RichContentDocument::build(
        QStringLiteral("<p>Before <a href=\"https://velloran.example/regions\"><img alt=\" Map \" src=\"%1\"></a> after</p>")
            .arg(src.toHtmlEscaped()));
    // The picture cuts the paragraph into three blocks, and the spaces next to the cut are
    // dropped. A refused source does not remove the picture's block, so the count is the same for
    // every row.
    QCOMPARE(plainTexts(built.blocks), (QStringList{"Before", "", "after"}));
    const RichBlock &image = built.blocks[1];
    QCOMPARE(image.kind, RichBlock::Kind::Image);
    QCOMPARE(image.source, loads);
    QCOMPARE(image.alt, QStringLiteral("Map"));
    // The link stays on the picture whether or not the source loads.
    QCOMPARE(image.linkHref.value_or(QString()), QStringLiteral("https://velloran.example/regions"));
    // Only the last part of a split paragraph carries its bottom margin of 14.
    QCOMPARE(built.blocks[0].bottomMargin, 0.0);  // split by the picture
    QCOMPARE(built.blocks[2].bottomMargin, 14.0);
    QCOMPARE(built.report.back().opens.value_or(QString()), QStringLiteral("https://velloran.example/regions"));
  }

  void tolerantStructure() {
    // A new <p> closes the open one, and a closing </i> that matches nothing is ignored, so "text"
    // still belongs to the same paragraph.
    QCOMPARE(plainTexts(blocksOf(QStringLiteral("<p>one<p>two <b>bold</i> text</b>"))),
             (QStringList{"one", "two bold text"}));
    // A run of white space counts as one space even when it crosses into the span, and none is
    // left at the start.
    QCOMPARE(plainTexts(blocksOf(QStringLiteral("  a \n\t b  <span> c</span>"))), QStringList{"a b c"});
    // Named, decimal and hexadecimal references are decoded, &amp even without its semicolon,
    // while an unknown name stays as text.
    QCOMPARE(plainTexts(blocksOf(QStringLiteral("x &copy; &#169; &#xA9; &bogus; &amp"))), QStringList{"x © © © &bogus; &"});
    QCOMPARE(plainTexts(blocksOf(QStringLiteral("<li>stray</li>"))), QStringList{"stray"});
    const auto quote = blocksOf(QStringLiteral("<blockquote><p>q1</p><blockquote>q2</blockquote></blockquote>"));
    QCOMPARE(quote.size(), size_t(1));
    QCOMPARE(quote[0].kind, RichBlock::Kind::Quote);
    QCOMPARE(quote[0].children.size(), size_t(2));
    QCOMPARE(quote[0].children[1].kind, RichBlock::Kind::Quote);
    // Deep nesting neither recurses without end nor loses the text.
    QString deep;
    // This leaves 10,000 elements open and closes none of them, so the text sits at the deepest
    // point and ends with the input.
    for (int i = 0; i < 5000; ++i) deep += QStringLiteral("<div><b>");
    deep += QStringLiteral("bottom");
    QCOMPARE(plainTexts(blocksOf(deep)), QStringList{"bottom"});
    const auto table = blocksOf(QStringLiteral("<table><thead><tr><th>A</th><th>B</th></tr></thead>"
                                               "<tbody><tr><td>1</td><td><a href=\"https://a.example\">2</a></td></tr></tbody></table>"));
    QCOMPARE(table.size(), size_t(1));
    QCOMPARE(table[0].rows.size(), size_t(2));
    // headerRows runs parallel to rows, with one flag per row. Cells hold rich text, and links in
    // them use the same index form as links in paragraphs.
    QVERIFY(table[0].headerRows[0] && !table[0].headerRows[1]);
    QVERIFY(table[0].rows[1][1].contains("<a href=\"0\""));
  }

  // The view's model: one role, "block", a map per block; a style change rebuilds.
  void documentModel() {
    RichContentDocument document;
    document.setHtml(QStringLiteral("<p>a <code>x</code></p><blockquote>q</blockquote>"));
    QCOMPARE(document.rowCount(), 2);
    const QVariantMap first = document.data(document.index(0), RichContentDocument::BlockRole).toMap();
    QCOMPARE(first.value("kind").toString(), QStringLiteral("text"));
    QVERIFY(first.value("richText").toString().contains("background-color:#f0f2f0"));
    const QVariantMap quote = document.data(document.index(1), RichContentDocument::BlockRole).toMap();
    QCOMPARE(quote.value("children").toList().size(), 1);
    // The setter alone must bring the new colour into the rich text, since setHtml is not called
    // again and the colour is written into the markup of the block.
    document.setCodeBackground(QColor(0x11, 0x22, 0x33));
    QVERIFY(document.data(document.index(0), RichContentDocument::BlockRole).toMap().value("richText").toString().contains(
        "background-color:#112233"));
    // Blocks are joined by an empty line, and the text of the quote's child is included.
    QCOMPARE(document.plainText(), QStringLiteral("a x\n\nq"));

    test::RecordingUrlLauncher launcher;
    ScopedUrlLauncher scoped(launcher);
    // Both links are entered in the list, the refused one too, so index 0 is the https address and
    // index 1 is tel:1.
    document.setHtml(QStringLiteral("<a href=\" https://a.example \">a</a><a href=\"tel:1\">b</a>"));
    document.activateLink(1);
    // Index 7 is past the end of the list and does nothing, just as index 1 does nothing because
    // of its scheme.
    document.activateLink(7);
    QVERIFY(launcher.opened.isEmpty());
    document.activateLink(0);
    QCOMPARE(launcher.opened, QStringList{QStringLiteral("https://a.example")});
  }
};

QTEST_GUILESS_MAIN(TestRichContent)
#include "test_rich_content.moc"

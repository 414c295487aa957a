/*
 * Turns HTML into a list of display blocks and serves it as a list model. A private builder walks
 * the parsed tree depth first, gathers inline text into one open paragraph and emits other content
 * as blocks of its own, while recording link targets and a report of links, buttons and images. A
 * rebuild replaces all of this at once and turns each block into a variant map for the view. Links
 * inside rich text are numbers into the link list of the same build, so blocks and links must
 * never come from different builds.
 */
#include "widgets/rich_content_document.h"

#include <QSet>
#include <algorithm>

#include "utils/uri.h"
#include "widgets/rich_content_links.h"

namespace velloran {

void RichContentExtension::setDelegate(QQmlComponent *delegate) {
  if (delegate_ == delegate) return;
  delegate_ = delegate;
  Q_EMIT delegateChanged();
}

std::optional<QString> richImageSource(const QString &src) {
  const QString trimmed = src.trimmed();
  const std::optional<Uri> uri = parseUriReference(trimmed);
  // A relative path has no host and is refused here, as is a data: URI; "//host/a.png" has a host
  // but no scheme and fails the check below.
  if (!uri || uri->host.isEmpty()) return std::nullopt;
  const QString scheme = uri->scheme.toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return trimmed;
}

namespace {

// These strings are the "kind" values a view receives from toVariant, so renaming one changes what
// the view must match.
const char *kindName(RichBlock::Kind kind) {
  switch (kind) {
    case RichBlock::Kind::Text: return "text";
    case RichBlock::Kind::Pre: return "pre";
    case RichBlock::Kind::Quote: return "quote";
    case RichBlock::Kind::Button: return "button";
    case RichBlock::Kind::Image: return "image";
    case RichBlock::Kind::Rule: return "rule";
    case RichBlock::Kind::Table: return "table";
    case RichBlock::Kind::Extension: return "extension";
  }
  return "text";
}

// Elements whose content never shows: documents' heads, embedded media and programs, forms.
const QSet<QString> &droppedElements() {
  static const QSet<QString> set{"head",   "template", "svg",    "math",   "object", "embed", "applet",
                                 "video",  "audio",    "canvas", "select", "option", "input", "button",
                                 "frameset", "frame",  "map",    "meta",   "link",   "base"};
  return set;
}

// Block containers without a look of their own.
const QSet<QString> &plainBlocks() {
  static const QSet<QString> set{"div",  "section", "article", "header",  "footer", "main", "nav",
                                 "aside", "figure", "figcaption", "address", "details", "summary",
                                 "dl",   "dt",      "dd",      "center",  "form",   "fieldset", "legend",
                                 "caption"};
  return set;
}

// HexRgb writes #RRGGBB without alpha, so a translucent colour comes out opaque.
QString cssColor(const QColor &c) { return c.name(QColor::HexRgb); }

QString escapeChar(QChar c) {
  switch (c.unicode()) {
    case '&': return QStringLiteral("&amp;");
    case '<': return QStringLiteral("&lt;");
    case '>': return QStringLiteral("&gt;");
    case '"': return QStringLiteral("&quot;");
    default: return QString(c);
  }
}

// The non-breaking space is not in this set, so it survives as ordinary text.
bool collapsible(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Walks one tree into built_. Finished blocks go to out_, which is the document's list or, for a
// while, a quote's children or a table cell's own list. At most one text block is open at a time,
// in para_, while spans_ holds the inline markup around the current position. The tree, style and
// extensions are held by reference and must outlive run().
class Builder {
 public:
  Builder(const RichHtmlTree &tree, const RichContentStyle &style, const std::vector<RichContentExtension *> &extensions,
          RichContentDocument::Built &out)
      : tree_(tree), style_(style), extensions_(extensions), built_(out), out_(&out.blocks) {}

  // Node 0 is the root; the last flush delivers trailing text that no block element has ended.
  void run() {
    walkChildren(0);
    flush(true);
  }

 private:
  // Both halves are kept while an inline element is open, so that a block ending inside it can be
  // closed and the next one reopened with the same markup.
  struct Span {
    QString open;
    QString close;
  };
  // The text block being filled and how a block opened after a split continues it.
  struct Paragraph {
    bool open = false;
    RichBlock block;
    // Set by the first character that is not whitespace; without it flush drops the block, even if
    // it holds markup.
    bool hasText = false;
    // Whitespace seen but not yet written. It is written only when another character follows, so
    // runs shrink to one space and trailing whitespace disappears.
    bool pendingSpace = false;
    bool continued = false;  // the rest of a block split by an image or a button
  };

  RichBlock textTemplate(const QString &tag) const {
    RichBlock b;
    b.tag = tag;
    b.fontSize = style_.bodySize;
    if (tag == QLatin1String("h1") || tag == QLatin1String("h2")) {
      // With a title size of 20, h1 gets 28, h2 gets 24 and h3 below gets 20.
      b.fontSize = style_.titleSize + (tag == QLatin1String("h1") ? 8 : 4);
      b.fontWeight = 800;
      b.bottomMargin = 12;
    } else if (tag == QLatin1String("h3")) {
      b.fontSize = style_.titleSize;
      b.fontWeight = 700;
      b.bottomMargin = 10;
    } else if (tag.size() == 2 && tag[0] == u'h' && tag[1].isDigit()) {
      // h4 to h6 stay at the body size and stand out by weight alone.
      b.fontWeight = 700;
      b.bottomMargin = 10;
    } else if (tag == QLatin1String("p")) {
      b.bottomMargin = 14;
    } else if (tag == QLatin1String("li")) {
      b.lineHeight = 1.55;
      b.bottomMargin = 8;
    }
    b.depth = listDepth_;
    return b;
  }

  // Starts a text block of the given kind; inline spans still open carry over into it.
  void begin(const QString &tag, const QString &marker = QString()) {
    flush(true);
    para_ = Paragraph{};
    para_.open = true;
    para_.block = textTemplate(tag);
    para_.block.marker = marker;
    for (const Span &span : spans_) para_.block.richText += span.open;
  }

  // Ends the text block (dropped when it holds no text). A split (an image or a button in the
  // middle) keeps the block's look for its rest but not its bottom margin or list marker.
  void flush(bool final) {
    if (!para_.open) return;
    Paragraph done = std::move(para_);
    para_ = Paragraph{};
    // "<p>ab<img>cd</p>" gives the text "ab" with bottom margin 0, the image, then the text "cd"
    // with the paragraph's 14. Without "cd" the rest is empty and dropped, and the block before it
    // takes over the 14 if its own margin is smaller.
    if (!final) {
      para_.open = true;
      para_.continued = true;
      para_.block = done.block;
      para_.block.richText.clear();
      para_.block.plainText.clear();
      para_.block.marker.clear();
      for (const Span &span : spans_) para_.block.richText += span.open;
    }
    if (!done.hasText) {
      // Nothing came after the split: the block's bottom margin goes to what ended it.
      if (final && done.continued && !out_->empty())
        out_->back().bottomMargin = std::max(out_->back().bottomMargin, done.block.bottomMargin);
      return;
    }
    // Innermost first, so the tags nest properly. spans_ itself is left alone because the walk is
    // still inside those elements.
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it) done.block.richText += it->close;
    if (!final) done.block.bottomMargin = 0;
    out_->push_back(std::move(done.block));
  }

  // Loose text gets a paragraph without a tag; inside a list it becomes an item without a marker,
  // so it keeps the list's look and depth.
  void ensureParagraph() {
    if (!para_.open) begin(listDepth_ > 0 ? QStringLiteral("li") : QString());
  }

  void text(const QString &value) {
    for (const QChar c : value) {
      if (collapsible(c)) {
        // Whitespace before any text opens nothing, so the line breaks between block tags in the
        // source create no empty paragraphs.
        para_.pendingSpace = para_.open && para_.hasText;
        continue;
      }
      ensureParagraph();
      if (para_.pendingSpace && para_.hasText) {
        para_.block.richText += u' ';
        para_.block.plainText += u' ';
      }
      para_.pendingSpace = false;
      para_.hasText = true;
      para_.block.richText += escapeChar(c);
      para_.block.plainText += c;
    }
  }

  void lineBreak() {
    // A break before any text is ignored. Further down, whitespace waiting in front of the break
    // is discarded: "a <br>b" becomes "a<br/>b".
    if (!para_.open || !para_.hasText) return;
    para_.block.richText += QStringLiteral("<br/>");
    para_.block.plainText += u'\n';
    para_.pendingSpace = false;
  }

  void spanned(int node, Span span) {
    // The paragraph must be open before the span joins spans_: begin writes the opening markup of
    // everything in spans_, so the reverse order would write this one twice.
    ensureParagraph();
    para_.block.richText += span.open;
    spans_.push_back(span);
    walkChildren(node);
    spans_.pop_back();
    // If a block inside the element ended the paragraph, flush has already written the closing
    // markup there. A paragraph that is open now still lacks it.
    if (para_.open) para_.block.richText += span.close;
  }

  // For blocks that can sit in the middle of a sentence: the paragraph is split, not ended, and
  // what follows continues in the same look.
  void push(RichBlock block) {
    flush(false);
    out_->push_back(std::move(block));
  }

  // The element points into a tree that lives only as long as build() runs, so an extension has to
  // copy what it needs and not keep the element.
  RichElement element(int node) const { return RichElement{&tree_, node}; }

  // The first matching extension in list order takes the element, and its children are not walked.
  // Null entries are skipped but still counted, because the stored index must be the position that
  // extensionDelegate looks up.
  bool tryExtensions(int node) {
    for (size_t i = 0; i < extensions_.size(); ++i) {
      const RichElement el = element(node);
      if (!extensions_[i] || !extensions_[i]->matches(el)) continue;
      RichBlock block;
      block.kind = RichBlock::Kind::Extension;
      block.extension = static_cast<int>(i);
      block.data = extensions_[i]->build(el);
      // The index also goes into the data map, replacing a value the extension may have put under
      // the same key.
      block.data.insert(QStringLiteral("extension"), block.extension);
      const QString name = tree_.node(node).name;
      if (name == QLatin1String("img")) {  // a picture keeps the picture's margins
        block.topMargin = 10;
        block.bottomMargin = 14;
      }
      // Only links and pictures are reported; a match on another element yields a block without a
      // report entry. The entry counts as enabled only if the extension supplied "opens".
      if (name == QLatin1String("a") || name == QLatin1String("img")) {
        RichElementReport r;
        r.kind = name == QLatin1String("a") ? QStringLiteral("link") : QStringLiteral("image");
        r.label = name == QLatin1String("img") ? el.attribute(QStringLiteral("alt")).value_or(QString()).trimmed()
                                               : el.textContent().simplified();
        r.handled = true;
        r.data = block.data;
        if (const QVariant opens = block.data.value(QStringLiteral("opens")); opens.isValid()) {
          r.opens = opens.toString();
          r.enabled = true;
        }
        built_.report.push_back(std::move(r));
      }
      push(std::move(block));
      return true;
    }
    return false;
  }

  // Three outcomes: a theme button becomes a block of its own, an anchor without href becomes
  // styled text, and the rest become numbered links within the text.
  void anchor(int node) {
    const std::optional<QString> href = tree_.attribute(node, QStringLiteral("href"));
    const QStringList classes = tree_.classes(node);
    if (isEzThemeButton(QStringLiteral("a"), classes, href)) {
      RichBlock block;
      block.kind = RichBlock::Kind::Button;
      block.cleanedUrl = normalizeEzThemeButtonUrl(href);
      const QString label = tree_.textContent(node).simplified();
      // A button without text shows its address; if that is missing too, the label is empty and
      // the button disabled.
      block.label = !label.isEmpty() ? label : block.cleanedUrl.value_or(QString());
      block.topMargin = 4;
      block.bottomMargin = 4;
      RichElementReport r;
      r.kind = QStringLiteral("button");
      r.label = block.label;
      r.cleaned = block.cleanedUrl;
      r.enabled = block.cleanedUrl.has_value();
      if (block.cleanedUrl)
        if (const auto url = richLinkTarget(*block.cleanedUrl)) r.opens = QString::fromUtf8(url->toEncoded());
      built_.report.push_back(std::move(r));
      push(std::move(block));
      return;
    }
    RichElementReport r;
    r.label = tree_.textContent(node).simplified();
    if (!href) {
      // Styled like a link, but there is nothing to open.
      r.kind = QStringLiteral("plain");
      built_.report.push_back(std::move(r));
      spanned(node, {QStringLiteral("<span style=\"color:%1; font-weight:700\">").arg(cssColor(style_.linkColor)),
                     QStringLiteral("</span>")});
      return;
    }
    r.kind = QStringLiteral("link");
    r.enabled = true;
    if (const auto url = richLinkTarget(*href)) r.opens = QString::fromUtf8(url->toEncoded());
    built_.report.push_back(std::move(r));
    // Taken before the append, so it is the new entry's position: the second link of a document is
    // written as href="1". The number avoids escaping the raw address into markup, and
    // activateLink turns it back.
    const int index = static_cast<int>(built_.links.size());
    built_.links.append(*href);
    // Saved and restored so that an anchor nested in another does not leave its own target behind
    // for the rest of the outer one.
    const std::optional<QString> outer = linkHref_;
    linkHref_ = *href;
    spanned(node, {QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none; font-weight:700\">")
                       .arg(index)
                       .arg(cssColor(style_.linkColor)),
                   QStringLiteral("</a>")});
    linkHref_ = outer;
  }

  void image(int node) {
    RichBlock block;
    block.kind = RichBlock::Kind::Image;
    // A missing or refused address leaves the source empty, yet the block is still emitted, so its
    // alternative text reaches the view.
    block.source = richImageSource(tree_.attribute(node, QStringLiteral("src")).value_or(QString())).value_or(QString());
    block.alt = tree_.attribute(node, QStringLiteral("alt")).value_or(QString()).trimmed();
    // The picture leaves the rich text and with it the surrounding <a> markup, so the block must
    // carry the link itself.
    block.linkHref = linkHref_;
    block.topMargin = 10;
    block.bottomMargin = 14;
    RichElementReport r;
    r.kind = QStringLiteral("image");
    r.label = block.alt;
    if (linkHref_)
      if (const auto url = richLinkTarget(*linkHref_)) r.opens = QString::fromUtf8(url->toEncoded());
    r.enabled = r.opens.has_value();
    r.data.insert(QStringLiteral("source"), block.source.isEmpty() ? QVariant() : QVariant(block.source));
    built_.report.push_back(std::move(r));
    push(std::move(block));
  }

  void preformatted(int node) {
    flush(true);
    QString raw = tree_.textContent(node);
    // Done first, since the trimming below looks for a bare newline only.
    raw.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (raw.startsWith(u'\n')) raw.remove(0, 1);  // the newline right after <pre> is not content
    while (raw.endsWith(u'\n')) raw.chop(1);
    if (raw.trimmed().isEmpty()) return;
    RichBlock block;
    block.kind = RichBlock::Kind::Pre;
    // Taken from the text content, so inline markup inside <pre> has no effect. The second copy is
    // what plainText() collects.
    block.text = raw;
    block.plainText = raw;
    block.fontSize = style_.bodySize;
    block.bottomMargin = 16;
    out_->push_back(std::move(block));
  }

  // Children are built into the quote's own list by pointing out_ at it. The flush before the
  // switch sends earlier text to the outer list, and the flush after the walk must come before
  // out_ is restored, or the quote's last paragraph would land outside it. List depth restarts at
  // 0 inside.
  void quote(int node) {
    flush(true);
    RichBlock block;
    block.kind = RichBlock::Kind::Quote;
    block.bottomMargin = 16;
    std::vector<RichBlock> *outer = out_;
    const int depth = listDepth_;
    listDepth_ = 0;
    out_ = &block.children;
    walkChildren(node);
    flush(true);
    out_ = outer;
    listDepth_ = depth;
    if (block.children.empty()) return;
    out_->push_back(std::move(block));
  }

  void list(int node, bool ordered) {
    flush(true);
    // Remembers where this list began: an empty list must not widen the margin of the block in
    // front of it.
    const size_t first = out_->size();
    // Raised before the items begin, because textTemplate copies the depth into each block. Nested
    // items go into the same list of blocks and differ only by that depth.
    ++listDepth_;
    int number = 1;
    if (ordered) {
      bool ok = false;
      // A missing or malformed start fails to convert and numbering begins at 1; start="5" gives
      // "5.", "6." and so on, and zero or negative values are accepted.
      const int start = tree_.attribute(node, QStringLiteral("start")).value_or(QString()).trimmed().toInt(&ok);
      if (ok) number = start;
    }
    for (const int child : tree_.node(node).children) {
      const auto &c = tree_.node(child);
      if (c.name == QLatin1String("li")) {
        static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
        // Bullets repeat every three levels: depth 1 takes index 0, depth 3 index 2, and depth 4
        // index 0 again.
        begin(QStringLiteral("li"), ordered ? QStringLiteral("%1.").arg(number++) : bullets[(listDepth_ - 1) % 3]);
        walkChildren(child);
        flush(true);
      } else {
        walkNode(child);
      }
    }
    // Loose text after the last item may still be open. It must reach out_ first, because the
    // margin below goes to the last block there.
    flush(true);
    --listDepth_;
    // The list's own bottom margin (16) outgrows its last item's.
    if (out_->size() > first) out_->back().bottomMargin = std::max(out_->back().bottomMargin, 16.0);
  }

  void table(int node) {
    // cellText does not save para_, so the current paragraph has to be finished before a cell
    // starts filling its own.
    flush(true);
    RichBlock block;
    block.kind = RichBlock::Kind::Table;
    block.bottomMargin = 16;
    std::vector<int> rows;
    std::vector<int> stack{node};
    while (!stack.empty()) {  // rows in document order, whatever sections hold them
      const int at = stack.back();
      stack.pop_back();
      const auto &n = tree_.node(at);
      if (n.name == QLatin1String("tr")) {
        rows.push_back(at);
        continue;
      }
      // Rows of a table nested outside a cell are not mixed into this one.
      if (at != node && n.name == QLatin1String("table")) continue;
      // Pushed last to first, so the first child is popped first and the rows keep their order.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    }
    for (const int row : rows) {
      std::vector<QString> cells;
      // One td is enough to make the row an ordinary one.
      bool header = true;
      for (const int cell : tree_.node(row).children) {
        const QString &name = tree_.node(cell).name;
        if (name != QLatin1String("td") && name != QLatin1String("th")) continue;
        header = header && name == QLatin1String("th");
        cells.push_back(cellText(cell, name == QLatin1String("th")));
      }
      // Rows without cells are skipped before either push, which keeps rows and headerRows equally
      // long; toVariant indexes both with one counter.
      if (cells.empty()) continue;
      block.rows.push_back(std::move(cells));
      block.headerRows.push_back(header);
    }
    if (!block.rows.empty()) out_->push_back(std::move(block));
  }

  // A table cell's content as one piece of rich text (blocks inside become line breaks).
  QString cellText(int cell, bool header) {
    std::vector<RichBlock> cellBlocks;
    std::vector<RichBlock> *outer = out_;
    const int depth = listDepth_;
    // Inline styles around the table must not leak into its cells. The clear is needed because a
    // moved-from vector has no guaranteed content.
    const auto spans = std::move(spans_);
    spans_.clear();
    listDepth_ = 0;
    out_ = &cellBlocks;
    // Left on spans_ rather than written directly, so each text block in the cell is opened and
    // closed in bold.
    if (header) spans_.push_back({QStringLiteral("<span style=\"font-weight:700\">"), QStringLiteral("</span>")});
    walkChildren(cell);
    flush(true);
    spans_ = spans;
    out_ = outer;
    listDepth_ = depth;
    QStringList parts;
    // Only text blocks are joined; a picture, quote or inner table in the cell adds nothing to the
    // string.
    for (const RichBlock &b : cellBlocks)
      if (b.kind == RichBlock::Kind::Text) parts.append(b.richText);
    return parts.join(QStringLiteral("<br/>"));
  }

  void walkChildren(int node) {
    for (const int child : tree_.node(node).children) walkNode(child);
  }

  void walkNode(int node) {
    const RichHtmlTree::Node &n = tree_.node(node);
    // A node without a name is a text node.
    if (n.name.isEmpty()) {
      text(n.text);
      return;
    }
    const QString &name = n.name;
    // Comes before the extensions, so an extension never gets to see a dropped element.
    if (droppedElements().contains(name)) return;
    // Comes before all the built-in handling below, so an extension can replace the look of any
    // element that was not dropped.
    if (tryExtensions(node)) return;
    if (name == QLatin1String("html") || name == QLatin1String("body")) return walkChildren(node);
    if (name == QLatin1String("p")) {
      // A list item's first paragraph is the item itself.
      const bool inItem = para_.open && !para_.hasText && para_.block.tag == QLatin1String("li");
      // A later paragraph of the same item starts a block of its own, with the list's depth but no
      // marker.
      if (!inItem) begin(QStringLiteral("p"));
      else para_.block.bottomMargin = std::max(para_.block.bottomMargin, 14.0);
      walkChildren(node);
      flush(true);
      return;
    }
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
      begin(name);
      walkChildren(node);
      flush(true);
      return;
    }
    if (name == QLatin1String("ul") || name == QLatin1String("ol") || name == QLatin1String("menu")) {
      return list(node, name == QLatin1String("ol"));
    }
    if (name == QLatin1String("li")) {  // outside a list
      begin(QStringLiteral("li"), QStringLiteral("•"));
      walkChildren(node);
      flush(true);
      return;
    }
    if (name == QLatin1String("blockquote")) return quote(node);
    if (name == QLatin1String("pre")) return preformatted(node);
    if (name == QLatin1String("table")) return table(node);
    if (name == QLatin1String("hr")) {
      // A rule ends the paragraph instead of splitting it, so text after it starts afresh.
      flush(true);
      RichBlock rule;
      rule.kind = RichBlock::Kind::Rule;
      rule.topMargin = 8;
      rule.bottomMargin = 16;
      out_->push_back(std::move(rule));
      return;
    }
    if (name == QLatin1String("img")) return image(node);
    if (name == QLatin1String("a")) return anchor(node);
    if (name == QLatin1String("br")) return lineBreak();
    if (plainBlocks().contains(name)) {
      // Inside a list item the text keeps to the item; elsewhere the container is a block.
      const bool inItem = para_.open && para_.block.tag == QLatin1String("li");
      // Flushing on both sides makes "a<div>b</div>c" three blocks.
      if (!inItem) flush(true);
      walkChildren(node);
      if (!inItem) flush(true);
      return;
    }
    if (name == QLatin1String("strong") || name == QLatin1String("b")) {
      return spanned(node, {QStringLiteral("<span style=\"font-weight:800\">"), QStringLiteral("</span>")});
    }
    if (name == QLatin1String("em") || name == QLatin1String("i") || name == QLatin1String("cite") ||
        name == QLatin1String("var")) {
      return spanned(node, {QStringLiteral("<i>"), QStringLiteral("</i>")});
    }
    if (name == QLatin1String("code") || name == QLatin1String("kbd") || name == QLatin1String("samp") ||
        name == QLatin1String("tt")) {
      // Qt rich text has no inline padding: non-breaking spaces inside the tinted span stand in.
      return spanned(node, {QStringLiteral("<span style=\"font-family:'%1'; color:%2; background-color:%3\">&nbsp;")
                                .arg(style_.monoFamily, cssColor(style_.codeColor), cssColor(style_.codeBackground)),
                            QStringLiteral("&nbsp;</span>")});
    }
    if (name == QLatin1String("del") || name == QLatin1String("s") || name == QLatin1String("strike")) {
      return spanned(node, {QStringLiteral("<s>"), QStringLiteral("</s>")});
    }
    if (name == QLatin1String("u") || name == QLatin1String("ins")) {
      return spanned(node, {QStringLiteral("<u>"), QStringLiteral("</u>")});
    }
    if (name == QLatin1String("sub") || name == QLatin1String("sup")) {
      return spanned(node, {u'<' + name + u'>', QStringLiteral("</") + name + u'>'});
    }
    walkChildren(node);  // any other element: its content only
  }

  const RichHtmlTree &tree_;
  const RichContentStyle &style_;
  const std::vector<RichContentExtension *> &extensions_;
  RichContentDocument::Built &built_;
  std::vector<RichBlock> *out_;
  Paragraph para_;
  // Outermost first; begin reopens them in this order and flush closes them in reverse.
  std::vector<Span> spans_;
  int listDepth_ = 0;
  // The raw href of the innermost enclosing link, unset outside links.
  std::optional<QString> linkHref_;
};

}  // namespace

// Kind and margins are present for each block, while the other keys depend on the kind, so a view
// has to read "kind" first. Quotes convert their children by recursion.
QVariantMap RichBlock::toVariant() const {
  QVariantMap m{{QStringLiteral("kind"), QString::fromLatin1(kindName(kind))},
                {QStringLiteral("topMargin"), topMargin},
                {QStringLiteral("bottomMargin"), bottomMargin}};
  switch (kind) {
    case Kind::Text:
      m.insert({{QStringLiteral("tag"), tag},
                {QStringLiteral("richText"), richText},
                {QStringLiteral("plainText"), plainText},
                {QStringLiteral("fontSize"), fontSize},
                {QStringLiteral("fontWeight"), fontWeight},
                {QStringLiteral("lineHeight"), lineHeight},
                {QStringLiteral("depth"), depth},
                {QStringLiteral("marker"), marker}});
      break;
    case Kind::Pre:
      m.insert({{QStringLiteral("text"), text}, {QStringLiteral("fontSize"), fontSize}});
      break;
    case Kind::Quote: {
      QVariantList list;
      list.reserve(static_cast<qsizetype>(children.size()));
      for (const RichBlock &child : children) list.append(child.toVariant());
      m.insert(QStringLiteral("children"), list);
      break;
    }
    case Kind::Button:
      m.insert({{QStringLiteral("label"), label},
                {QStringLiteral("url"), cleanedUrl ? QVariant(*cleanedUrl) : QVariant()},
                {QStringLiteral("enabled"), cleanedUrl.has_value()}});
      break;
    case Kind::Image:
      m.insert({{QStringLiteral("source"), source},
                {QStringLiteral("alt"), alt},
                {QStringLiteral("link"), linkHref ? QVariant(*linkHref) : QVariant()}});
      break;
    case Kind::Table: {
      QVariantList list;
      for (size_t r = 0; r < rows.size(); ++r) {
        QVariantList cells;
        for (const QString &cell : rows[r]) cells.append(cell);
        list.append(QVariantMap{{QStringLiteral("cells"), cells}, {QStringLiteral("header"), bool(headerRows[r])}});
      }
      m.insert(QStringLiteral("rows"), list);
      break;
    }
    case Kind::Extension:
      m.insert({{QStringLiteral("extension"), extension}, {QStringLiteral("data"), data}});
      break;
    case Kind::Rule:
      break;
  }
  return m;
}

RichContentDocument::RichContentDocument(QObject *parent) : QAbstractListModel(parent) {}

RichContentDocument::Built RichContentDocument::build(const QString &html, const RichContentStyle &style,
                                                      const std::vector<RichContentExtension *> &extensions) {
  Built built;
  const RichHtmlTree tree = RichHtmlTree::parse(html);
  Builder(tree, style, extensions, built).run();
  return built;
}

void RichContentDocument::componentComplete() {
  // QML assigns properties one at a time during creation. rebuild returns early until this flag is
  // set, so those assignments cost one build rather than one each.
  complete_ = true;
  rebuild();
}

void RichContentDocument::rebuild() {
  if (!complete_) return;
  std::vector<RichContentExtension *> extensions;
  // Null entries are passed on rather than left out, so that a block's extension index also fits
  // extensions_.
  for (const auto &e : extensions_) extensions.push_back(e.data());
  // Blocks and their variant copies are both replaced inside the reset, so a view never reads rows
  // from two builds. The copies spare data() a conversion on each read.
  beginResetModel();
  built_ = build(html_, style_, extensions);
  variants_.clear();
  variants_.reserve(built_.blocks.size());
  for (const RichBlock &block : built_.blocks) variants_.push_back(block.toVariant());
  endResetModel();
  Q_EMIT changed();
}

void RichContentDocument::setHtml(const QString &html) { assign(html_, html); }

void RichContentDocument::setStyle(const RichContentStyle &style) {
  // There is no comparison with the old style, so each call rebuilds.
  style_ = style;
  rebuild();
}

void RichContentDocument::setExtensions(std::vector<RichContentExtension *> extensions) {
  extensions_.clear();
  // The whole list is swapped before the single rebuild, whereas the QML append below rebuilds
  // once per added extension after completion.
  for (RichContentExtension *e : extensions) extensions_.emplace_back(e);
  rebuild();
}

QQmlListProperty<RichContentExtension> RichContentDocument::extensionList() {
  using List = QQmlListProperty<RichContentExtension>;
  // The callbacks are append, count, at and clear, in the order QQmlListProperty expects. Append
  // and clear rebuild because stored block indexes refer to positions in this list.
  return List(
      this, nullptr,
      [](List *list, RichContentExtension *e) {
        auto *doc = static_cast<RichContentDocument *>(list->object);
        doc->extensions_.emplace_back(e);
        doc->rebuild();
      },
      [](List *list) { return static_cast<qsizetype>(static_cast<RichContentDocument *>(list->object)->extensions_.size()); },
      [](List *list, qsizetype i) {
        return static_cast<RichContentDocument *>(list->object)->extensions_[static_cast<size_t>(i)].data();
      },
      [](List *list) {
        auto *doc = static_cast<RichContentDocument *>(list->object);
        doc->extensions_.clear();
        doc->rebuild();
      });
}

void RichContentDocument::setBodySize(double v) { assign(style_.bodySize, v); }
void RichContentDocument::setTitleSize(double v) { assign(style_.titleSize, v); }
void RichContentDocument::setLinkColor(const QColor &v) { assign(style_.linkColor, v); }
void RichContentDocument::setCodeColor(const QColor &v) { assign(style_.codeColor, v); }
void RichContentDocument::setCodeBackground(const QColor &v) { assign(style_.codeBackground, v); }

QString RichContentDocument::plainText() const {
  QStringList parts;
  std::vector<const RichBlock *> stack;
  // Reversed pushes make the explicit stack yield document order, with a quote's children taking
  // the quote's place. Text, preformatted blocks and button labels contribute; tables, images and
  // extension blocks add nothing.
  for (auto it = built_.blocks.rbegin(); it != built_.blocks.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const RichBlock *b = stack.back();
    stack.pop_back();
    if (!b->plainText.isEmpty()) parts.append(b->plainText);
    if (b->kind == RichBlock::Kind::Button && !b->label.isEmpty()) parts.append(b->label);
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return parts.join(QStringLiteral("\n\n"));
}

void RichContentDocument::activateLink(int index) {
  // The index is the number written into the rich text's href; one outside the current list is
  // ignored.
  if (index >= 0 && index < built_.links.size()) openRichLink(built_.links[index]);
}

// Takes a raw address, such as the "link" of an image block, where activateLink takes an index.
void RichContentDocument::openHref(const QString &href) { openRichLink(href); }

QQmlComponent *RichContentDocument::extensionDelegate(int index) const {
  // An index out of range and an empty slot both give null, so the caller must be ready for no
  // delegate.
  if (index < 0 || index >= static_cast<int>(extensions_.size()) || !extensions_[static_cast<size_t>(index)]) return nullptr;
  return extensions_[static_cast<size_t>(index)]->delegate();
}

int RichContentDocument::rowCount(const QModelIndex &parent) const {
  // The list is flat: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(variants_.size());
}

QVariant RichContentDocument::data(const QModelIndex &index, int role) const {
  if (role != BlockRole || !index.isValid() || index.row() >= static_cast<int>(variants_.size())) return {};
  return variants_[static_cast<size_t>(index.row())];
}

// The single role hands a delegate the whole map of its row under the name "block".
QHash<int, QByteArray> RichContentDocument::roleNames() const { return {{BlockRole, "block"}}; }

}  // namespace velloran

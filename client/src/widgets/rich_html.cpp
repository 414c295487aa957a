/*
 * Turns an HTML string into a flat vector of nodes that refer to each other by index, in one pass
 * from left to right. Text is gathered raw until the next tag, comment or end of input, then
 * decoded and attached to the innermost open element. A stack of node indexes, with the root at
 * its bottom, decides where a new node goes: start tags push on it, end tags and implied ends cut
 * it back. No input is rejected; broken markup is kept as text, repaired or dropped. The lookups
 * on the finished tree take the same indexes and change nothing.
 */
#include "widgets/rich_html.h"

#include <QSet>

namespace velloran {
namespace {

// Elements nested deeper than this stay empty (what they hold goes to the deepest open one),
// so walking the tree never runs out of stack on hostile input.
constexpr int kMaxDepth = 200;

// parse() adds these to the tree but never opens them; otherwise the text after a "<br>" would
// become its child.
const QSet<QString> &voidElements() {
  static const QSet<QString> set{"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                 "input", "link", "meta", "param", "source", "track", "wbr"};
  return set;
}

// Their content is not HTML: read up to the closing tag and thrown away.
const QSet<QString> &rawTextElements() {
  static const QSet<QString> set{"script", "style",   "textarea", "title",    "xmp",
                                 "iframe", "noembed", "noframes", "noscript", "plaintext"};
  return set;
}

// Starting one of these closes an open paragraph.
const QSet<QString> &closesParagraph() {
  static const QSet<QString> set{"address", "article", "aside", "blockquote", "details", "div", "dl",
                                 "fieldset", "figure", "footer", "form",     "h1",      "h2", "h3",
                                 "h4",      "h5",      "h6",     "header",   "hr",      "main", "nav",
                                 "ol",      "p",       "pre",    "section",  "table",   "ul", "li"};
  return set;
}

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Looked up by exact case, so "&AMP;" is not found and stays as written.
const QHash<QString, char32_t> &namedEntities() {
  static const QHash<QString, char32_t> table{
      {"amp", 0x26},     {"lt", 0x3C},      {"gt", 0x3E},      {"quot", 0x22},    {"apos", 0x27},
      {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
      {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
      {"rdquo", 0x201D}, {"sbquo", 0x201A}, {"bdquo", 0x201E}, {"laquo", 0xAB},   {"raquo", 0xBB},
      {"bull", 0x2022},  {"middot", 0xB7},  {"times", 0xD7},   {"divide", 0xF7},  {"deg", 0xB0},
      {"plusmn", 0xB1},  {"para", 0xB6},    {"sect", 0xA7},    {"cent", 0xA2},    {"pound", 0xA3},
      {"yen", 0xA5},     {"euro", 0x20AC},  {"larr", 0x2190},  {"rarr", 0x2192},  {"uarr", 0x2191},
      {"darr", 0x2193},  {"harr", 0x2194},  {"ensp", 0x2002},  {"emsp", 0x2003},  {"thinsp", 0x2009},
      {"zwj", 0x200D},   {"zwnj", 0x200C},  {"shy", 0xAD},     {"iexcl", 0xA1},   {"iquest", 0xBF},
      {"prime", 0x2032}, {"check", 0x2713}, {"hearts", 0x2665}, {"star", 0x2606}, {"frac12", 0xBD}};
  return table;
}

// Zero, surrogates and values past the end of Unicode become U+FFFD, so a numeric reference can't
// put invalid UTF-16 into the text.
void appendCodePoint(QString &out, char32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  out += QString::fromUcs4(&cp, 1);
}

}  // namespace

QString decodeHtmlEntities(const QString &text) {
  if (!text.contains(u'&')) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c != u'&') {
      out += c;
      continue;
    }
    qsizetype j = i + 1;
    if (j < n && text[j] == u'#') {
      ++j;
      const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
      if (hex) ++j;
      const qsizetype digits = j;
      char32_t value = 0;
      bool overflow = false;
      while (j < n) {
        const char16_t u = text[j].unicode();
        int d = -1;
        if (u >= '0' && u <= '9') d = u - '0';
        else if (hex && u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (hex && u >= 'A' && u <= 'F') d = u - 'A' + 10;
        if (d < 0) break;
        // The test comes before the multiplication, so the value cannot wrap around 32 bits: at
        // most 0x10FFFF * 16 + 15 is stored. Further digits are still consumed, and the whole
        // reference becomes one U+FFFD.
        if (value > 0x10FFFF) overflow = true;
        else value = value * (hex ? 16 : 10) + char32_t(d);
        ++j;
      }
      if (j == digits) {  // "&#" without digits stays as written
        out += c;
        continue;
      }
      appendCodePoint(out, overflow ? 0xFFFD : value);
      if (j < n && text[j] == u';') ++j;
      i = j - 1;
      continue;
    }
    while (j < n && j - i <= 32 && (isAsciiLetter(text[j]) || text[j].isDigit())) ++j;
    const QString name = text.mid(i + 1, j - i - 1);
    const auto it = namedEntities().constFind(name);
    const bool terminated = j < n && text[j] == u';';
    // Without the ";" only the few legacy names count ("&amp" in old hrefs).
    const bool legacy = name == QLatin1String("amp") || name == QLatin1String("lt") || name == QLatin1String("gt") ||
                        name == QLatin1String("quot") || name == QLatin1String("nbsp");
    // "?a=1&copy=2" keeps its "&copy" because no ";" follows, while "&amp=2" becomes "&=2". The
    // name is the whole run of letters and digits, so "&ampx" is unknown and stays too.
    if (it == namedEntities().constEnd() || (!terminated && !legacy)) {
      out += c;
      continue;
    }
    appendCodePoint(out, *it);
    i = terminated ? j : j - 1;
  }
  return out;
}

// The parent must already be in the vector, so the root is not added this way. The push may move
// the storage: references to nodes held across this call become invalid, which is why the parent
// is looked up by index afterwards.
int RichHtmlTree::add(Node node, int parent) {
  node.parent = parent;
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(node));
  nodes_[static_cast<size_t>(parent)].children.push_back(index);
  return index;
}

// Nothing means the attribute is absent; one written without a value gives an empty string. Stored
// names are lower case, so the name asked for must be too.
std::optional<QString> RichHtmlTree::attribute(int index, const QString &name) const {
  for (const auto &[key, value] : node(index).attributes)
    if (key == name) return value;
  return std::nullopt;
}

QStringList RichHtmlTree::classes(int index) const {
  // simplified() turns tabs and line breaks into single spaces first, so splitting at the space is
  // enough.
  return attribute(index, QStringLiteral("class")).value_or(QString()).simplified().split(u' ', Qt::SkipEmptyParts);
}

QString RichHtmlTree::textContent(int index) const {
  QString out;
  std::vector<int> stack{index};
  while (!stack.empty()) {
    const Node &n = node(stack.back());
    stack.pop_back();
    if (n.name.isEmpty()) out += n.text;
    // Pushed last to first so that the first child is popped next, which keeps the text in
    // document order; the explicit stack avoids recursion.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

RichHtmlTree RichHtmlTree::parse(const QString &html) {
  RichHtmlTree tree;
  tree.nodes_.push_back(Node{});
  // Path from the root to the innermost open element. Entry 0 is the root and is never popped, so
  // open.back() always exists.
  std::vector<int> open{0};
  const qsizetype n = html.size();
  QString pendingText;

  auto flushText = [&] {
    if (pendingText.isEmpty()) return;
    const QString decoded = decodeHtmlEntities(pendingText);
    pendingText.clear();
    const int parent = open.back();
    std::vector<int> &children = tree.nodes_[static_cast<size_t>(parent)].children;
    // Text after a dropped comment or an ignored end tag joins the preceding text node:
    // "a<!--x-->b" gives one node "ab". Each piece is decoded before joining, so two pieces can't
    // form an entity together.
    if (!children.empty() && tree.nodes_[static_cast<size_t>(children.back())].name.isEmpty()) {
      tree.nodes_[static_cast<size_t>(children.back())].text += decoded;
      return;
    }
    Node text;
    text.text = decoded;
    tree.add(std::move(text), parent);
  };
  auto popTo = [&](int depthIndex) { open.resize(static_cast<size_t>(depthIndex)); };
  // The depth of the nearest open element named `name`, not looking past any of `stops`.
  auto openIndexOf = [&](const QString &name, std::initializer_list<const char *> stops) -> int {
    for (int d = static_cast<int>(open.size()) - 1; d > 0; --d) {
      const QString &at = tree.nodes_[static_cast<size_t>(open[static_cast<size_t>(d)])].name;
      if (at == name) return d;
      for (const char *stop : stops)
        if (at == QLatin1String(stop)) return -1;
    }
    return -1;
  };
  auto skipPast = [&](qsizetype from, QLatin1String end) {
    const qsizetype at = html.indexOf(end, from);
    return at < 0 ? n : at + end.size();
  };

  qsizetype i = 0;
  while (i < n) {
    const QChar c = html[i];
    if (c != u'<' || i + 1 >= n) {
      pendingText += c;
      ++i;
      continue;
    }
    const QChar next = html[i + 1];
    // Tested before the general "<!" case, which would end "<!-- a > b -->" at its first ">".
    if (html.mid(i, 4) == QLatin1String("<!--")) {
      flushText();
      i = skipPast(i + 4, QLatin1String("-->"));
      continue;
    }
    if (next == u'!' || next == u'?') {
      flushText();
      i = skipPast(i + 2, QLatin1String(">"));
      continue;
    }
    const bool closing = next == u'/';
    const qsizetype nameStart = i + (closing ? 2 : 1);
    if (nameStart >= n || !isAsciiLetter(html[nameStart])) {
      if (closing) {  // "</>" or "</ 3": dropped like a comment
        flushText();
        i = skipPast(i + 2, QLatin1String(">"));
      } else {
        pendingText += c;
        ++i;
      }
      continue;
    }
    flushText();
    qsizetype j = nameStart;
    while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>') ++j;
    const QString name = html.mid(nameStart, j - nameStart).toLower();

    // Attributes up to the tag's end.
    std::vector<std::pair<QString, QString>> attributes;
    bool selfClosing = false;
    while (j < n && html[j] != u'>') {
      if (isSpace(html[j])) {
        ++j;
        continue;
      }
      if (html[j] == u'/') {
        selfClosing = j + 1 < n && html[j + 1] == u'>';
        ++j;
        continue;
      }
      const qsizetype keyStart = j;
      while (j < n && !isSpace(html[j]) && html[j] != u'=' && html[j] != u'>' && html[j] != u'/') ++j;
      if (j == keyStart) ++j;  // a stray "=": step over it
      const QString key = html.mid(keyStart, j - keyStart).toLower();
      while (j < n && isSpace(html[j])) ++j;
      QString value;
      if (j < n && html[j] == u'=') {
        ++j;
        while (j < n && isSpace(html[j])) ++j;
        if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
          const QChar quote = html[j];
          // A ">" inside quotes does not end the tag. If the closing quote is missing, the value
          // takes the rest of the input.
          const qsizetype end = html.indexOf(quote, j + 1);
          const qsizetype stop = end < 0 ? n : end;
          value = html.mid(j + 1, stop - j - 1);
          j = end < 0 ? n : end + 1;
        } else {
          // A "/" belongs to an unquoted value, so "href=/a/b" stays whole; in "<a href=x/>" the
          // value is "x/" and the tag is not self-closing.
          const qsizetype valueStart = j;
          while (j < n && !isSpace(html[j]) && html[j] != u'>') ++j;
          value = html.mid(valueStart, j - valueStart);
        }
      }
      if (key.isEmpty() || key == QLatin1String("=")) continue;
      bool seen = false;
      for (const auto &[k, v] : attributes) seen = seen || k == key;
      // Decoding waits until the value is cut out, so a "&quot;" in it cannot end it early.
      if (!seen) attributes.emplace_back(key, decodeHtmlEntities(value));
    }
    i = j < n ? j + 1 : n;

    if (closing) {
      if (name == QLatin1String("br")) {  // "</br>" is read as "<br>"
        Node br;
        br.name = name;
        tree.add(std::move(br), open.back());
        continue;
      }
      // Closes the nearest match and all inside it: after "<b><i>x</b>" both are closed. An end
      // tag with no open match is ignored.
      const int at = openIndexOf(name, {});
      if (at > 0) popTo(at);
      continue;
    }

    if (rawTextElements().contains(name)) {
      // Skip to the matching end tag, whatever it holds ("</script" in any case).
      qsizetype at = i;
      const QString endTag = QStringLiteral("</") + name;
      while (true) {
        at = html.indexOf(endTag, at, Qt::CaseInsensitive);
        if (at < 0) break;
        const qsizetype after = at + endTag.size();
        // The name must end here, so "</scripts>" does not close a script.
        if (after >= n || isSpace(html[after]) || html[after] == u'>' || html[after] == u'/') break;
        at = after;
      }
      i = at < 0 ? n : skipPast(at, QLatin1String(">"));
      continue;
    }

    // Implied ends, the way browsers repair common fragments.
    if (closesParagraph().contains(name)) {
      // The stops keep a block inside, say, a table cell from closing a paragraph that was opened
      // outside that cell.
      const int p = openIndexOf(QStringLiteral("p"), {"li", "td", "th", "blockquote", "div"});
      if (p > 0) popTo(p);
    }
    if (name == QLatin1String("li")) {
      // In "<li>a<li>b" the second item closes the first, but an item of a nested list stops at
      // its own "ul" and leaves the outer item open.
      const int li = openIndexOf(QStringLiteral("li"), {"ul", "ol"});
      if (li > 0) popTo(li);
    } else if (name == QLatin1String("dt") || name == QLatin1String("dd")) {
      for (const char *item : {"dt", "dd"}) {
        const int at = openIndexOf(QLatin1String(item), {"dl"});
        if (at > 0) popTo(at);
      }
    } else if (name == QLatin1String("tr")) {
      const int tr = openIndexOf(QStringLiteral("tr"), {"table"});
      if (tr > 0) popTo(tr);
    } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
      for (const char *cell : {"td", "th"}) {
        const int at = openIndexOf(QLatin1String(cell), {"tr", "table"});
        if (at > 0) popTo(at);
      }
    }

    Node element;
    element.name = name;
    element.attributes = std::move(attributes);
    const int index = tree.add(std::move(element), open.back());
    // The element is in the tree either way; if it is not opened, what follows becomes its
    // sibling, even after "<div/>". The root counts towards kMaxDepth.
    if (!selfClosing && !voidElements().contains(name) && static_cast<int>(open.size()) < kMaxDepth) {
      open.push_back(index);
    }
  }
  flushText();
  return tree;
}

}  // namespace velloran

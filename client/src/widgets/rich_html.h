#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velloran {

// A forgiving HTML reader for rich content from the back end: fragments, unclosed and stray
// tags, upper case, unquoted attributes, named and numeric entities. It keeps elements and text
// only: comments, doctypes and the content of script, style and the like never enter the tree.
// Attribute values are entity-decoded ("&amp;" in an href becomes "&").
class RichHtmlTree {
 public:
  struct Node {
    QString name;  // lower-case element name; empty for a text node
    QString text;  // a text node's decoded text
    std::vector<std::pair<QString, QString>> attributes;  // lower-case names, first one wins
    std::vector<int> children;
    int parent = -1;
  };

  static RichHtmlTree parse(const QString &html);

  // Node 0 is the root (no name); its children are the fragment's top-level nodes.
  const Node &node(int index) const { return nodes_[static_cast<size_t>(index)]; }
  int size() const { return static_cast<int>(nodes_.size()); }

  std::optional<QString> attribute(int index, const QString &name) const;
  QStringList classes(int index) const;
  // All text under the node, as written (no white-space folding).
  QString textContent(int index) const;

 private:
  int add(Node node, int parent);
  std::vector<Node> nodes_;
};

// Named and numeric character references decoded (unknown ones stay as written).
QString decodeHtmlEntities(const QString &text);

}  // namespace velloran

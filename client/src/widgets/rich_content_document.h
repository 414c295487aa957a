#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "widgets/rich_html.h"

namespace velloran {

// One element of the content as an extension sees it: its name, attributes (decoded),
// classes and text.
struct RichElement {
  const RichHtmlTree *tree = nullptr;
  int node = 0;

  QString name() const { return tree->node(node).name; }
  std::optional<QString> attribute(const QString &key) const { return tree->attribute(node, key); }
  QStringList classes() const { return tree->classes(node); }
  QString textContent() const { return tree->textContent(node); }
};

// A caller's handler for elements of its own: a matcher in C++ and the caller's QML delegate,
// which gets the built map as `data` (with `extension` its index). The first extension that
// matches takes the element and everything under it.
class RichContentExtension : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("use one of the extensions")
  Q_PROPERTY(QQmlComponent *delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)

 public:
  using QObject::QObject;
  virtual bool matches(const RichElement &element) const = 0;
  virtual QVariantMap build(const RichElement &element) const = 0;

  QQmlComponent *delegate() const { return delegate_; }
  void setDelegate(QQmlComponent *delegate);

 Q_SIGNALS:
  void delegateChanged();

 private:
  QPointer<QQmlComponent> delegate_;
};

// How the blocks are sized and coloured (the view passes the theme's values).
struct RichContentStyle {
  double bodySize = 14;   // bodyMedium's size
  double titleSize = 16;  // titleMedium's size
  QColor linkColor = QColor(0x0B, 0x7C, 0x72);
  QColor codeColor = Qt::black;
  QColor codeBackground = QColor(0xF0, 0xF2, 0xF0);
  QString monoFamily = QStringLiteral("DejaVu Sans Mono");
};

// One block of the content. Text blocks carry generated Qt rich text: escaped text, bold,
// italic, code and struck spans, and links as `<a href="N">` with N an index into the
// document's link table; never an image, a style sheet or anything of the input's own markup.
struct RichBlock {
  enum class Kind { Text, Pre, Quote, Button, Image, Rule, Table, Extension };
  Kind kind = Kind::Text;
  double topMargin = 0;
  double bottomMargin = 0;

  // Text: a paragraph, heading or list item ("tag" names which).
  QString tag;
  QString richText;
  QString plainText;
  double fontSize = 14;
  int fontWeight = 400;
  double lineHeight = 1.6;
  int depth = 0;   // list nesting (0: not in a list)
  QString marker;  // "•", "3." ...; empty on a list item's later paragraphs

  QString text;  // Pre: the text exactly as written

  std::vector<RichBlock> children;  // Quote

  // Button: its label, the cleaned address it opens (none: disabled).
  QString label;
  std::optional<QString> cleanedUrl;

  // Image: what the view loads (http or https with a host, else empty), its alt text and the
  // link it sits in.
  QString source;
  QString alt;
  std::optional<QString> linkHref;

  std::vector<std::vector<QString>> rows;  // Table: rich text per cell
  std::vector<bool> headerRows;

  int extension = -1;  // Extension: the index of the extension and what it built
  QVariantMap data;

  QVariantMap toVariant() const;
};

// What a tap on each `a` and `img` of the content does, in document order (tests, the probe).
struct RichElementReport {
  QString kind;  // "link", "button", "plain", "image"
  QString label;
  std::optional<QString> cleaned;
  bool enabled = false;
  std::optional<QString> opens;  // the URL a tap opens, after the link policy
  bool handled = false;          // taken by a caller's extension, which built `data`
  QVariantMap data;
};

// The loaded address of an image: http or https (any case) with a host, else nothing. Files,
// resources, data: and relative addresses never load.
std::optional<QString> richImageSource(const QString &src);

// A fragment of HTML from the back end, read by our own tolerant parser into a list of blocks
// for RichContentView. It trusts nothing in the input: no script, style sheet, `style` or event
// attribute has any effect, and only http(s) images are loaded.
class RichContentDocument : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY changed)
  Q_PROPERTY(QQmlListProperty<velloran::RichContentExtension> extensions READ extensionList NOTIFY changed)
  Q_PROPERTY(double bodySize READ bodySize WRITE setBodySize NOTIFY changed)
  Q_PROPERTY(double titleSize READ titleSize WRITE setTitleSize NOTIFY changed)
  Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY changed)
  Q_PROPERTY(QColor codeColor READ codeColor WRITE setCodeColor NOTIFY changed)
  Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY changed)
  Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
  Q_PROPERTY(int blockCount READ blockCount NOTIFY changed)
  Q_PROPERTY(QString plainText READ plainText NOTIFY changed)

 public:
  enum Role { BlockRole = Qt::UserRole + 1 };

  explicit RichContentDocument(QObject *parent = nullptr);

  // The blocks of html, and the link table and tap report beside them.
  struct Built {
    std::vector<RichBlock> blocks;
    QStringList links;
    std::vector<RichElementReport> report;
  };
  static Built build(const QString &html, const RichContentStyle &style = {},
                     const std::vector<RichContentExtension *> &extensions = {});

  QString html() const { return html_; }
  void setHtml(const QString &html);
  void setStyle(const RichContentStyle &style);
  void setExtensions(std::vector<RichContentExtension *> extensions);
  QQmlListProperty<RichContentExtension> extensionList();
  double bodySize() const { return style_.bodySize; }
  void setBodySize(double v);
  double titleSize() const { return style_.titleSize; }
  void setTitleSize(double v);
  QColor linkColor() const { return style_.linkColor; }
  void setLinkColor(const QColor &v);
  QColor codeColor() const { return style_.codeColor; }
  void setCodeColor(const QColor &v);
  QColor codeBackground() const { return style_.codeBackground; }
  void setCodeBackground(const QColor &v);

  QString monoFamily() const { return style_.monoFamily; }
  const std::vector<RichBlock> &blocks() const { return built_.blocks; }
  const QStringList &links() const { return built_.links; }
  const std::vector<RichElementReport> &report() const { return built_.report; }
  int blockCount() const { return static_cast<int>(built_.blocks.size()); }
  QString plainText() const;

  // A tap on inline link N of the text blocks; a press on a button or a linked image (href).
  // Both go through the link policy.
  Q_INVOKABLE void activateLink(int index);
  Q_INVOKABLE void openHref(const QString &href);
  // The QML delegate of extension N, for the view.
  Q_INVOKABLE QQmlComponent *extensionDelegate(int index) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();
  template <typename T>
  void assign(T &field, const T &value) {
    if (field == value) return;
    field = value;
    rebuild();
  }

  QString html_;
  RichContentStyle style_;
  std::vector<QPointer<RichContentExtension>> extensions_;
  Built built_;
  std::vector<QVariantMap> variants_;
  bool complete_ = true;
};

}  // namespace velloran

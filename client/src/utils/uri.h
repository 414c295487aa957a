#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <optional>

namespace velloran {

// RFC 3986 pieces of a share link. QUrl rewrites escapes and QUrlQuery keeps "+" and the first
// duplicate, so links are read from their raw text here:
// - user information, path and fragment stay exactly as written (still percent-encoded);
// - the host is lower-cased, an IPv6 literal loses its brackets;
// - the port is 0 when the link has none;
// - query parameters are decoded ("+" as a space, escapes as UTF-8), the last duplicate wins,
//   and a parameter without "=" has the empty value.
struct Uri {
  QString scheme;
  bool hasAuthority = false;
  QString userInfo;
  QString host;
  int port = 0;
  QString path;
  QString query;
  QString fragment;
  QHash<QString, QString> queryParameters;

  std::optional<QString> param(const QString &name) const;
  std::optional<QString> param(QLatin1String name) const;
  // The value of the first of names that is present.
  std::optional<QString> firstParam(std::initializer_list<const char *> names) const;
};

// The same reading as views into the text, for the share-link parsers: nothing is copied
// until a value is kept. The host is as written (hostLower() gives Uri's form); a query part
// with an escape or a "+" is decoded once, when the text is parsed. Views live as long as the
// text and this object.
class UriView {
 public:
  QStringView scheme;
  bool hasAuthority = false;
  QStringView userInfo;
  QStringView host;
  int port = 0;
  QStringView path;
  QStringView query;
  QStringView fragment;

  QString hostLower() const;
  Uri toUri() const;  // the same pieces as copies
  std::optional<QStringView> param(QLatin1String name) const;
  std::optional<QStringView> firstParam(std::initializer_list<const char *> names) const;

 private:
  friend std::optional<UriView> parseUriView(QStringView text);
  friend std::optional<Uri> parseUriReference(const QString &text);
  // Authority, path, query and fragment from rest (all after "scheme:", or a relative
  // reference); false when malformed.
  bool readHierarchy(QStringView rest);
  // A raw part with an escape or a "+" is read from decoded_, where its decoding starts at
  // its offset; -1 for a part read as written. Offsets, not views: the object moves.
  struct Param {
    QStringView key;
    QStringView value;
    qsizetype keyAt = -1;
    qsizetype keyLength = 0;
    qsizetype valueAt = -1;
    qsizetype valueLength = 0;
  };
  QStringView keyText(const Param &param) const;
  QStringView valueText(const Param &param) const;
  QVarLengthArray<Param, 12> params_;  // in the order written
  QVarLengthArray<char16_t, 256> decoded_;
};

// Parses text as a URI; nullopt when it is malformed (bad scheme, host or port, or a query
// with an escape that is not valid percent-encoded UTF-8).
std::optional<Uri> parseUri(const QString &text);
std::optional<UriView> parseUriView(QStringView text);

// A URI reference (RFC 3986 §4.1): a URI, or a relative reference without a scheme
// ("/path?q#top", "www.a.example", "#top"); the scheme is then empty. nullopt when malformed,
// or when a colon in the first segment makes it neither (":x", "a b:c").
std::optional<Uri> parseUriReference(const QString &text);

// Decodes a raw query ("a=1&b=x+y"); nullopt on an invalid escape.
std::optional<QHash<QString, QString>> parseQueryParameters(const QString &query);

}  // namespace velloran

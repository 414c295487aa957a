#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace velloran {

// One section of a legal text: paragraphs separated by line breaks, an empty line between
// paragraphs, list items as lines that begin with "•".
struct VelloranLegalSection {
  QString heading;
  QString body;
};

// The client's own legal texts: built in, Chinese only, whatever the interface language.
struct LegalText {
  QString title;
  std::vector<VelloranLegalSection> sections;
};
LegalText termsOfService();
LegalText privacyPolicy();

// A body as the page shows it: escaped rich text with its line breaks, line height 1.7.
QString legalBodyRichText(const QString &body);

// The texts for VelloranLegalPage (QML name `LegalContent`).
class LegalContent : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  static LegalContent *create(QQmlEngine *, QJSEngine *);
  // "tos" or "privacy": {title, sections: [{heading, body, richBody}]}.
  Q_INVOKABLE QVariantMap page(const QString &which) const;

 private:
  explicit LegalContent(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran

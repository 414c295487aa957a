#pragma once

#include <memory>

#include <QObject>
#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

#include "l10n/app_locale.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// The localisation scope of the whole interface (QML name `L10n`). It holds the table of the
// app locale; views read `L10n.texts.<key> ?? "<English fallback>"`, which follows a locale
// change on its own. localeChanged is the retranslation signal for C++ views.
class LocalizationScope : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(L10n)
  QML_SINGLETON
  Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
  Q_PROPERTY(bool chinese READ chinese NOTIFY localeChanged)
  Q_PROPERTY(QQmlPropertyMap *texts READ texts CONSTANT)
  Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)

 public:
  static LocalizationScope &instance();
  static LocalizationScope *create(QQmlEngine *, QJSEngine *);

  QString locale() const { return tables_->localeName(); }
  bool chinese() const { return locale() == QLatin1String("zh"); }
  // Takes any locale name; an unsupported language falls back to English (the app locale is
  // always en or zh).
  void setLocale(const QString &localeName);
  QQmlPropertyMap *texts() { return &texts_; }
  const AppLocalizations &tables() const { return *tables_; }
  QStringList supportedLocales() const { return {QStringLiteral("en"), QStringLiteral("zh")}; }

  // Table text by key, else the place of use's own English text.
  Q_INVOKABLE QString text(const QString &key, const QString &fallback) const;

 Q_SIGNALS:
  void localeChanged();

 private:
  explicit LocalizationScope(QObject *parent = nullptr);
  void fill();

  std::unique_ptr<AppLocalizations> tables_;
  QQmlPropertyMap texts_;
};

}  // namespace velloran

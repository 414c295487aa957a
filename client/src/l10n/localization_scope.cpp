/*
 * Holds the current text table and mirrors it into a property map that QML binds to. A locale
 * change swaps the table, refills the same map and then signals.
 */
#include "l10n/localization_scope.h"

#include <QJSEngine>
#include <QLocale>

namespace velloran {

LocalizationScope::LocalizationScope(QObject *parent)
    : QObject(parent), tables_(lookupAppLocalizations(platformAppLocale(QLocale::system().name()))) {
  fill();
}

LocalizationScope &LocalizationScope::instance() {
  static LocalizationScope *scope = new LocalizationScope();  // lives as long as the process
  return *scope;
}

LocalizationScope *LocalizationScope::create(QQmlEngine *, QJSEngine *) {
  auto *scope = &instance();
  QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
  return scope;
}

void LocalizationScope::setLocale(const QString &localeName) {
  const AppLocalizationsDelegate delegate;
  const QString target = delegate.isSupported(localeName) ? canonicalLanguageCode(localeName) : QStringLiteral("en");
  // Compares canonical codes, so "zh_TW" while Chinese is active neither reloads nor signals.
  if (target == locale()) return;
  tables_ = delegate.load(target);
  // Refilled before the signal, so its receivers already read the new texts.
  fill();
  Q_EMIT localeChanged();
}

void LocalizationScope::fill() {
  for (int i = 0; i < AppLocalizations::kTextCount; ++i)
    texts_.insert(QString::fromLatin1(AppLocalizations::key(i)), tables_->text(i));
}

QString LocalizationScope::text(const QString &key, const QString &fallback) const {
  const QVariant value = texts_.value(key);
  // Only an unknown key gives the fallback; an empty table text is returned as it is.
  return value.isValid() ? value.toString() : fallback;
}

}  // namespace velloran

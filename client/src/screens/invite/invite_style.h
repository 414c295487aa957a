#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velloran {

// The referral page's layout rules and measured fonts for its views (QML name `InviteStyle`).
// Bindings pass every input (widths, the text scale, the shown buttons), so they follow each.
class InviteStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static InviteStyle *create(QQmlEngine *, QJSEngine *);

  Q_INVOKABLE QFont codeFont(double textScale) const;
  Q_INVOKABLE QFont monoFont(double size, int weight, double letterSpacing, double textScale) const;
  // {compact, fits, singleRow} of the page header at its width; an empty withdrawal label
  // when that button is not shown.
  Q_INVOKABLE QVariantMap header(double width, bool embedded, bool hasBack, const QString &title,
                                 const QString &transferLabel, const QString &withdrawLabel, double textScale) const;
  Q_INVOKABLE bool overviewCompact(double width, double textScale) const;
  Q_INVOKABLE bool historyStacked(double width, double textScale) const;
  Q_INVOKABLE bool codeRowStacked(double width, const QString &code, bool active, const QString &copyLinkLabel,
                                  double textScale) const;
  Q_INVOKABLE double dialogHeight(double screenHeight) const;
  Q_INVOKABLE QSizeF bankCardSize(double availableWidth, double textScale) const;
  // The history colours by tone (InviteScreenState's detail rows).
  Q_INVOKABLE QColor recordColor(const QVariant &tokens, int tone) const;
  // The danger colour of the dialogs' error lines.
  Q_INVOKABLE QColor dialogErrorColor(bool dark) const { return dark ? QColor(0xFFFF7B6F) : QColor(0xFFC83D36); }

 private:
  explicit InviteStyle(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran

/*
 * Turns the QML side's layout and font questions into calls to the rules in the invite namespace.
 * Where a rule needs the width of a text, the text is first measured here in a font of the given
 * text scale, so QML passes strings and gets back flags. The object holds no state of its own;
 * what an answer needs comes in with the call.
 */
#include "screens/invite/invite_style.h"

#include <QJSEngine>
#include <QVariantMap>

#include "screens/invite/invite_rules.h"
#include "widgets/page_components.h"

namespace velloran {

InviteStyle *InviteStyle::create(QQmlEngine *, QJSEngine *) {
  // One instance serves the whole process. Without the C++ ownership the QML engine would delete
  // it at its own end and leave the static pointer dangling for the next create().
  static InviteStyle *style = new InviteStyle();
  QJSEngine::setObjectOwnership(style, QJSEngine::CppOwnership);
  return style;
}

QFont InviteStyle::codeFont(double textScale) const { return invite::codeFont(textScale); }

QFont InviteStyle::monoFont(double size, int weight, double letterSpacing, double textScale) const {
  return invite::monoFont(size, weight, letterSpacing, textScale);
}

QVariantMap InviteStyle::header(double width, bool embedded, bool hasBack, const QString &title,
                                const QString &transferLabel, const QString &withdrawLabel, double textScale) const {
  // Both button labels are measured in this one font. An absent withdrawal button comes as an
  // empty label, which the last argument of headerLayout reports.
  const QFont label = invite::fundLabelFont(textScale);
  const invite::HeaderLayout layout =
      invite::headerLayout(width, embedded, hasBack, invite::textWidth(invite::titleFont(textScale), title),
                           invite::textWidth(label, transferLabel), invite::textWidth(label, withdrawLabel),
                           !withdrawLabel.isEmpty());
  return {{QStringLiteral("compact"), layout.compact},
          {QStringLiteral("fits"), layout.fits},
          {QStringLiteral("singleRow"), layout.singleRow()}};
}

bool InviteStyle::overviewCompact(double width, double textScale) const {
  return invite::overviewCompact(width, textScale);
}

bool InviteStyle::historyStacked(double width, double textScale) const {
  return invite::historyStacked(width, textScale);
}

bool InviteStyle::codeRowStacked(double width, const QString &code, bool active, const QString &copyLinkLabel,
                                 double textScale) const {
  return invite::codeRowStacked(width, invite::textWidth(invite::codeFont(textScale), code), active,
                                invite::textWidth(invite::fundLabelFont(textScale), copyLinkLabel));
}

double InviteStyle::dialogHeight(double screenHeight) const { return invite::dialogHeight(screenHeight); }

QSizeF InviteStyle::bankCardSize(double availableWidth, double textScale) const {
  return invite::bankCardSize(availableWidth, textScale);
}

QColor InviteStyle::recordColor(const QVariant &tokens, int tone) const {
  // The cast is unchecked, so tone must be the number of a RecordTone.
  return invite::toneColor(tokensFromVariant(tokens), static_cast<invite::RecordTone>(tone));
}

}  // namespace velloran

#pragma once

#include <QColor>
#include <QFont>
#include <QMatrix4x4>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <exception>
#include <optional>

#include "models/invite.h"
#include "theme/web_theme_tokens.h"

namespace velloran::invite {

// ---- amounts -----------------------------------------------------------------------------------

// Yuan typed by the user in cents: ASCII digits, at most two decimals, surrounding blanks
// ignored; none for anything else, for an empty text or a lone point, and for an amount
// that does not fit 64 bits.
std::optional<std::int64_t> yuanToCents(const QString &text);
// Whether the amount field takes an edit whose result is newText: up to 8 whole digits and
// 2 decimals, nothing else.
bool amountEditAccepted(const QString &newText);
// "¥" and the cents with exactly two decimals.
QString yuanText(std::int64_t cents);
// A back-end amount (cents, maybe fractional) to the nearest whole cent; 0 when not finite.
std::int64_t wholeCents(double amount);
// The page's amounts: currency format of the whole cents ("12", "12.50", "0").
QString formatAmount(double amount);
// The bank card's amount: the whole cents with exactly two decimals ("12.00").
QString formatBankCardAmount(double amount);
// The local date of epoch seconds as year-MM-dd; empty for a time no date can hold.
QString formatDate(std::int64_t epochSeconds);

// ---- history records ---------------------------------------------------------------------------

enum class RecordTone { Success, Warning, Danger, Info };
RecordTone recordStatusTone(const std::optional<QString> &statusText);
QColor recordStatusColor(const WebThemeTokens &tokens, const std::optional<QString> &statusText);
QColor toneColor(const WebThemeTokens &tokens, RecordTone tone);

// ---- invite codes ------------------------------------------------------------------------------

// The sentence about how many codes an account may make.
QString limitSentence(std::int64_t codeLimit, bool chinese);
// What a failed generation tells the user: the limit-reached text, else the quick-action
// error text.
QString generateErrorMessage(const std::exception_ptr &error, bool chinese);

// ---- fonts and measures ------------------------------------------------------------------------

double textWidth(const QFont &font, const QString &text);
QFont titleFont(double textScale);       // the page title: headline-small
QFont fundLabelFont(double textScale);   // fund actions and "Copy link": label-large, weight 700
QFont codeFont(double textScale);        // a code: title-medium, monospace, weight 700, spacing 1.6
// Mono figures on the bank card ("SF Mono", else DejaVu Sans Mono, whose digits share one width).
QFont monoFont(double size, int weight, double letterSpacing, double textScale);

// ---- layout ------------------------------------------------------------------------------------

inline constexpr double kHeaderCompactWidth = 600;
inline constexpr double kOverviewCompactWidth = 520;
inline constexpr double kHistoryStackWidth = 420;
inline constexpr double kLargeTextScale = 1.3;
inline constexpr double kCodeWidthCap = 160;

// The fund actions' width: each label with its insets (12 compact, 16 wide) and, when wide,
// the icon allowance; the withdrawal button only when shown.
double fundActionsWidth(bool compact, bool withdrawShown, double transferLabelWidth, double withdrawLabelWidth);

struct HeaderLayout {
  bool compact = false;
  double reserved = 0;
  bool fits = false;
  // One row with the actions beside the title; otherwise the shared header, with the
  // actions in it when they fit, else below it.
  bool singleRow() const { return fits && compact; }
};
HeaderLayout headerLayout(double width, bool embedded, bool hasBack, double titleWidth,
                          double transferLabelWidth, double withdrawLabelWidth, bool withdrawShown);

bool overviewCompact(double width, double textScale);
bool historyStacked(double width, double textScale);
// A code row stacks its actions under the code when they do not fit beside it.
bool codeRowStacked(double width, double codeWidth, bool active, double copyLinkLabelWidth);
// The dialog panel's height on a screen.
double dialogHeight(double screenHeight);

// ---- bank card ---------------------------------------------------------------------------------

QSizeF bankCardSize(double availableWidth, double textScale);
// The hovered ninth of the card as an offset from the centre (−1, 0 or 1 each); none for an
// empty card. The right and bottom edges belong to the last column and row.
std::optional<QPoint> tiltCell(QPointF position, QSizeF size);
// The tilted layer's transform for an offset (dx, dy): perspective and the two turns about the
// card's centre.
QMatrix4x4 bankCardMatrix(double dx, double dy, QSizeF size);
QString rateText(double ratePercent);
QString bankCardLabel(const InviteStat &stat, const QString &amountText, bool chinese);

}  // namespace velloran::invite

/*
 * Turns the raw figures, texts and errors of the invite page into what it shows: amounts, dates,
 * messages, tones, fonts, sizes and layout choices. Money is counted in whole cents: typed yuan
 * has one check for half-typed text and a separate parse into cents, while back-end amounts are
 * rounded first and formatted afterwards. The layout functions take label widths already measured,
 * so they decide by plain arithmetic and need no font. Nothing is remembered between calls that
 * changes a result, though fonts follow the current theme and dates the local time zone.
 */
#include "screens/invite/invite_rules.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "services/backend/app_api_exception.h"
#include "services/backend/web_error_text.h"
#include "theme/theme_controller.h"
#include "utils/formatters.h"
#include "utils/json.h"

namespace velloran::invite {

namespace {
QString pick(bool chinese, const char *english, const char *zh) {
  return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(english);
}
}  // namespace

// ---- amounts -----------------------------------------------------------------------------------

std::optional<std::int64_t> yuanToCents(const QString &text) {
  // Both parts are optional so that "12", "12." and ".5" match; the test for two empty captures
  // below then refuses "" and ".", which match as well.
  static const QRegularExpression pattern(QStringLiteral("^([0-9]*)(?:\\.([0-9]{0,2}))?$"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  const QString whole = match.captured(1);
  const QString fraction = match.captured(2);
  if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
  bool ok = true;
  // Digits that do not fit 64 bits leave ok false, so the text is refused instead of being read as
  // 0.
  const std::int64_t w = whole.isEmpty() ? 0 : whole.toLongLong(&ok);
  if (!ok) return std::nullopt;
  // Padding before cutting to two digits gives a single decimal its right weight: "12.5" has the
  // fraction "5", which becomes "500" and then "50", so the result is 1200 + 50 = 1250.
  const std::int64_t f = (fraction + QStringLiteral("00")).left(2).toLongLong();
  std::int64_t cents = 0;
  // A whole part that fits 64 bits can still overflow once it is counted in cents.
  if (__builtin_mul_overflow(w, std::int64_t{100}, &cents) || __builtin_add_overflow(cents, f, &cents))
    return std::nullopt;
  return cents;
}

bool amountEditAccepted(const QString &newText) {
  // Half-typed text must pass, or the user could never reach a full amount: "" and "." are
  // accepted here although yuanToCents gives none for them.
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{0,8}(\\.[0-9]{0,2})?$"));
  return pattern.match(newText).hasMatch();
}

QString yuanText(std::int64_t cents) {
  const bool negative = cents < 0;
  // Negating as unsigned is defined even for the smallest 64-bit value, which has no signed
  // positive counterpart. For -5 the magnitude is 5 and the text "¥-0.05"; the sign is added by
  // hand because a whole part of 0 cannot carry it.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  return QStringLiteral("¥") + (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) +
         QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

std::int64_t wholeCents(double amount) { return roundToInt64(amount).value_or(0); }

QString formatAmount(double amount) { return Formatters::formatCurrency(wholeCents(amount)); }

// Cuts off the leading "¥" of yuanText and nothing else, so a minus sign stays: -1200 gives
// "-12.00".
QString formatBankCardAmount(double amount) { return yuanText(wholeCents(amount)).mid(1); }

QString formatDate(std::int64_t epochSeconds) {
  // Milliseconds of the time must fit 64 bits; QDateTime covers that whole range.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (epochSeconds > kLimit || epochSeconds < -kLimit) return {};
  // The day is taken in the local time zone, so the same second can give different dates on two
  // machines.
  const QDate date = QDateTime::fromSecsSinceEpoch(epochSeconds).date();
  if (!date.isValid()) return {};
  return QString::number(date.year()) + QStringLiteral("-%1-%2")
                                            .arg(date.month(), 2, 10, QLatin1Char('0'))
                                            .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// ---- history records ---------------------------------------------------------------------------

RecordTone recordStatusTone(const std::optional<QString> &statusText) {
  // The first match wins, so a text with both "pending" and "processing" is a Warning. English
  // words match anywhere in any case, Chinese ones only as the whole text. A missing or unknown
  // status ends as Success.
  const QString text = statusText.value_or(QString());
  const QString lower = text.toLower();
  if (lower.contains(QLatin1String("pending")) || text == QString::fromUtf8("待确认")) return RecordTone::Warning;
  if (lower.contains(QLatin1String("invalid")) || text == QString::fromUtf8("无效")) return RecordTone::Danger;
  if (lower.contains(QLatin1String("processing")) || text == QString::fromUtf8("发放中")) return RecordTone::Info;
  return RecordTone::Success;
}

QColor toneColor(const WebThemeTokens &tokens, RecordTone tone) {
  switch (tone) {
    case RecordTone::Warning: return tokens.warning();
    case RecordTone::Danger: return tokens.danger();
    case RecordTone::Info: return tokens.info();
    case RecordTone::Success: break;
  }
  return tokens.success();
}

QColor recordStatusColor(const WebThemeTokens &tokens, const std::optional<QString> &statusText) {
  return toneColor(tokens, recordStatusTone(statusText));
}

// ---- invite codes ------------------------------------------------------------------------------

QString limitSentence(std::int64_t codeLimit, bool chinese) {
  // A limit of 0 or below counts as "no number known" and gets the general sentence.
  if (codeLimit >= 1) {
    const QString n = QString::number(codeLimit);
    return chinese ? QString::fromUtf8("每个账户最多可生成 ") + n + QString::fromUtf8(" 个。")
                   : QStringLiteral("Each account can generate up to ") + n + QStringLiteral(" codes.");
  }
  return pick(chinese, "The generation limit is controlled by the administrator.", "可生成数量以上游管理员配置为准。");
}

QString generateErrorMessage(const std::exception_ptr &error, bool chinese) {
  static const QString kLimitCode = QStringLiteral("referrals.invite_code_limit_reached");
  const QString limitReached = pick(chinese, "You have reached the invite-code limit.", "邀请码数量已达上限，不能继续生成。");
  QString textForm;
  try {
    // Rethrowing is the way to learn the type behind an exception_ptr. A null one throws nothing,
    // leaves textForm empty and so reaches the last return.
    if (error) std::rethrow_exception(error);
  } catch (const AppApiException &e) {
    // Its text form names the type only: the code alone decides.
    if (e.code == kLimitCode) return limitReached;
    // An AppApiException with another code ends here and never reaches the marker search below,
    // which is for errors that carry the limit only in their text.
    return webErrorText(e, chinese, WebErrorContext::quickAction);
  } catch (const std::exception &e) {
    textForm = QString::fromUtf8(e.what());
  } catch (...) {
  }
  for (const char *marker : {"referrals.invite_code_limit_reached", "maximum number of creations", "已达到创建数量上限",
                             "已達到創建數量上限"}) {
    if (textForm.contains(QString::fromUtf8(marker))) return limitReached;
  }
  return webErrorText(error, chinese, WebErrorContext::quickAction);
}

// ---- fonts and measures ------------------------------------------------------------------------

double textWidth(const QFont &font, const QString &text) { return QFontMetricsF(font).horizontalAdvance(text); }

QFont titleFont(double textScale) { return ThemeController::instance().data().headlineSmall.font(textScale); }

QFont fundLabelFont(double textScale) {
  QFont font = ThemeController::instance().data().labelLarge.font(textScale);
  font.setWeight(QFont::Bold);
  return font;
}

QFont codeFont(double textScale) {
  QFont font = ThemeController::instance().data().titleMedium.font(textScale);
  font.setFamilies({QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
  return font;
}

QFont monoFont(double size, int weight, double letterSpacing, double textScale) {
  QFont font;
  font.setFamilies({QStringLiteral("SF Mono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  // The size is kept at 1 or more because Qt refuses a pixel size of 0 or less; a scale that is
  // not positive counts as 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * (textScale > 0 ? textScale : 1.0)))));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

// ---- layout ------------------------------------------------------------------------------------

double fundActionsWidth(bool compact, bool withdrawShown, double transferLabelWidth, double withdrawLabelWidth) {
  // With labels of 50 and 60, compact gives 50 + 24 = 74, plus 8 + 60 + 24 = 92 for the
  // withdrawal, 166 in all; wide gives 108 + 126 = 234.
  const double inset = compact ? 12 : 16;
  const double icon = compact ? 0 : 26;
  double width = transferLabelWidth + 2 * inset + icon;
  if (withdrawShown) width += 8 + withdrawLabelWidth + 2 * inset + icon;
  return width;
}

HeaderLayout headerLayout(double width, bool embedded, bool hasBack, double titleWidth,
                          double transferLabelWidth, double withdrawLabelWidth, bool withdrawShown) {
  HeaderLayout layout;
  layout.compact = width < kHeaderCompactWidth;
  // With a back button and not embedded this is 64 + 52 + 20 = 136. A wide header of 600 with
  // actions of 234 then fits a title of up to 230.
  layout.reserved = (hasBack ? 64 : 0) + (embedded ? 0 : 52) + 20;
  layout.fits = titleWidth <= width - layout.reserved -
                                  fundActionsWidth(layout.compact, withdrawShown, transferLabelWidth, withdrawLabelWidth);
  return layout;
}

bool overviewCompact(double width, double textScale) {
  return width < kOverviewCompactWidth || textScale > kLargeTextScale;
}

bool historyStacked(double width, double textScale) { return width < kHistoryStackWidth || textScale > kLargeTextScale; }

bool codeRowStacked(double width, double codeWidth, bool active, double copyLinkLabelWidth) {
  // The code needs its own width but at most the cap. At width 300 with an active label of 60, the
  // actions take 140 and leave 148, so a code of 150 stacks; an inactive one has 248 and does not.
  const double actions = 40 + (active ? copyLinkLabelWidth + 32 + 8 : 0);
  return width - actions - 12 < std::min(codeWidth, kCodeWidthCap);
}

// A screen of 600 gives 504; below 456 the height stays at 360, and above 676 at 580.
double dialogHeight(double screenHeight) { return std::clamp(screenHeight - 96, 360.0, 580.0); }

// ---- bank card ---------------------------------------------------------------------------------

QSizeF bankCardSize(double availableWidth, double textScale) {
  const double width = std::min(availableWidth, 920.0 / 3);
  // Text scale adds height only above 1.2: a scale of 1.5 adds 0.3 * 170 = 51.
  return {width, width / 1.58 + std::max(0.0, textScale - 1.2) * 170};
}

std::optional<QPoint> tiltCell(QPointF position, QSizeF size) {
  // An empty side would be a division by zero below.
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  auto cell = [](double at, double extent) {
    // Clamping puts the far edge into the last cell: at 300 of 300 the floor is 3 and becomes 2,
    // an offset of 1. The middle, 150, gives 1 and so 0.
    return std::clamp(static_cast<int>(std::floor(at / extent * 3)), 0, 2);
  };
  return QPoint(cell(position.x(), size.width()) - 1, cell(position.y(), size.height()) - 1);
}

QMatrix4x4 bankCardMatrix(double dx, double dy, QSizeF size) {
  constexpr double kStep = 180.0 / 20;  // π/20 per step, in degrees
  QMatrix4x4 perspective;
  // Makes w grow with depth (w = 1 + 0.0012 z), which is what shrinks the far side after the
  // division by w.
  perspective(3, 2) = 0.0012f;
  QMatrix4x4 m;
  // The calls multiply on the right, so a point meets them from last to first: centre moved to the
  // origin, turn about y, turn about x, perspective, and back. Another order would tilt the card
  // about its corner.
  m.translate(static_cast<float>(size.width() / 2), static_cast<float>(size.height() / 2));
  m *= perspective;
  m.rotate(static_cast<float>(-dy * kStep), 1, 0, 0);
  m.rotate(static_cast<float>(dx * kStep), 0, 1, 0);
  m.translate(static_cast<float>(-size.width() / 2), static_cast<float>(-size.height() / 2));
  return m;
}

QString rateText(double ratePercent) {
  // The bound keeps the cast to 64 bits defined. 12 gives "12", while 12.04 is not whole and gives
  // "12.0".
  if (std::isfinite(ratePercent) && std::floor(ratePercent) == ratePercent && std::abs(ratePercent) < 1e15)
    return QString::number(static_cast<std::int64_t>(ratePercent));
  return QString::number(ratePercent, 'f', 1);
}

QString bankCardLabel(const InviteStat &stat, const QString &amountText, bool chinese) {
  const QString users = QString::number(stat.registeredUsers);
  const QString rate = rateText(stat.ratePercent);
  if (chinese) {
    return QString::fromUtf8("可提现佣金 ") + amountText + QString::fromUtf8("，已注册用户 ") + users +
           QString::fromUtf8("，佣金比例 ") + rate + QLatin1Char('%');
  }
  return QStringLiteral("Available commission ") + amountText + QStringLiteral(", ") + users +
         QStringLiteral(" registered users, ") + rate + QStringLiteral(" percent commission");
}

}  // namespace velloran::invite

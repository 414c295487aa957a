/*
 * Checks the referral page's rules as plain calls: typed text to cents, cents and dates to text, a
 * status to its colour, an error to its message, and sizes to layout decisions. Most tests are
 * tables, with one row per case and the expected value beside the input. The bank card's tilt is
 * the exception: it keeps state between pointer moves, and its matrix is compared with one built
 * by hand. Theme, locale and environment are shared by the whole process, so they are put back
 * before each test.
 */
#include <QtTest>
#include <cmath>
#include <limits>

#include "l10n/localization_scope.h"
#include "screens/invite/invite_bank_card.h"
#include "screens/invite/invite_rules.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/web_error_text.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"

using namespace velloran;
using namespace velloran::invite;

// Lets QTest keep an optional amount in a table column. The columns need a metatype, and the rows
// must tell "no amount" from an amount of 0.
Q_DECLARE_METATYPE(std::optional<qint64>)

// The referral page's pure rules: amounts, dates, colours, texts, layout thresholds and the
// bank card's geometry.
class TestInviteRules : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QTest calls this before each test and again before each row of a table. Resetting the
  // environment matters because tiltStateChangesOnlyOnANewCell turns reduced motion on and leaves
  // it on.
  void init() {
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    UiEnvironment::instance().reset();
    LocalizationScope::instance().setLocale("en");
  }

  // QTest pairs a slot with the table slot of the same name plus "_data" and runs it once per row.
  // QFETCH finds a column by variable name and type, so renaming or retyping one side alone makes
  // the test fail at run time, not at compile time.
  void yuanToCentsReadsTypedAmounts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("cents");
    const std::optional<qint64> none;
    QTest::newRow("whole") << "12" << std::optional<qint64>(1200);
    QTest::newRow("one decimal") << "12.5" << std::optional<qint64>(1250);
    QTest::newRow("two decimals") << "12.05" << std::optional<qint64>(1205);
    QTest::newRow("no whole part") << ".5" << std::optional<qint64>(50);
    QTest::newRow("trailing point") << "5." << std::optional<qint64>(500);
    QTest::newRow("blanks around") << "  3.2 " << std::optional<qint64>(320);
    // Zero is a readable amount here and differs from "none". Refusing to send it is left to the
    // transfer dialog, as transferAmounts shows.
    QTest::newRow("zero") << "0" << std::optional<qint64>(0);
    QTest::newRow("one cent") << "0.01" << std::optional<qint64>(1);
    QTest::newRow("three decimals") << "1.234" << none;
    QTest::newRow("comma") << "1,5" << none;
    QTest::newRow("sign") << "-1" << none;
    QTest::newRow("exponent") << "1e3" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("lone point") << "." << none;
    // QChar::isDigit is true for full-width digits too, so a parser built on it would let this
    // text through. Digits have to be tested as ASCII.
    QTest::newRow("full-width digit") << QString::fromUtf8("１２") << none;
    // The largest qint64 is 9223372036854775807, which read as cents is this amount. One cent more
    // no longer fits, so both the multiplication by 100 and the adding of the cents need an
    // overflow check.
    QTest::newRow("largest in cents") << "92233720368547758.07" << std::optional<qint64>(std::numeric_limits<qint64>::max());
    // Fits 64 bits as yuan, overflows once counted in cents.
    QTest::newRow("overflow in cents") << "92233720368547758.08" << none;
    QTest::newRow("overflow as yuan") << "99999999999999999999" << none;
  }
  void yuanToCentsReadsTypedAmounts() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, cents);
    QCOMPARE(yuanToCents(text), cents);
  }

  void amountFieldTakesOnlyAmounts_data() {
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("accepted");
    // The rule judges the whole text as it would stand after the edit, not the key pressed. Empty
    // must pass, or the user could not clear the field.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("eight digits") << "12345678" << true;
    QTest::newRow("two decimals") << "12345678.99" << true;
    // An unfinished amount has to pass, because "5.5" is typed by way of "5.".
    QTest::newRow("trailing point") << "5." << true;
    QTest::newRow("ninth whole digit") << "123456789" << false;
    QTest::newRow("third decimal") << "5.505" << false;
    QTest::newRow("pasted three decimals") << "1.234" << false;
    QTest::newRow("second point") << "1.2." << false;
    QTest::newRow("letter") << "1a" << false;
    // Stricter than yuanToCents, which ignores blanks around the amount.
    QTest::newRow("space") << "1 " << false;
    QTest::newRow("sign") << "-1" << false;
    QTest::newRow("grouping") << "1,000" << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("５") << false;
  }
  void amountFieldTakesOnlyAmounts() {
    QFETCH(QString, newText);
    QFETCH(bool, accepted);
    QCOMPARE(amountEditAccepted(newText), accepted);
  }

  void amountFormats_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("card");
    QTest::newRow("cents") << 12345.0 << "123.45" << "123.45";
    // The two forms differ here: the page drops a fraction of zero, the card keeps both decimals.
    QTest::newRow("whole yuan") << 12300.0 << "123" << "123.00";
    QTest::newRow("zero") << 0.0 << "0" << "0.00";
    // The input is in cents but may carry a fraction: 1199.5 rounds to 1200 before it is split
    // into yuan and cents, so both forms show 12 yuan.
    QTest::newRow("fraction of a cent rounds") << 1199.5 << "12" << "12.00";
    QTest::newRow("not a number") << std::nan("") << "0" << "0.00";
  }
  void amountFormats() {
    QFETCH(double, amount);
    QFETCH(QString, page);
    QFETCH(QString, card);
    QCOMPARE(formatAmount(amount), page);
    QCOMPARE(formatBankCardAmount(amount), card);
  }

  void yuanTextHasTwoDecimals() {
    QCOMPARE(yuanText(0), QStringLiteral("¥0.00"));
    QCOMPARE(yuanText(1205), QStringLiteral("¥12.05"));
    // Whole yuan taken by integer division would be -5 / 100 = 0, which has no sign, so the minus
    // has to survive on its own.
    QCOMPARE(yuanText(-5), QStringLiteral("¥-0.05"));
  }

  // The page's own date: padded month and day, never a throw, even far outside any record.
  void formatDateNeverThrows() {
    // Noon local time, so the expected day does not depend on the machine's time zone.
    const qint64 at = QDateTime(QDate(2024, 3, 9), QTime(12, 0)).toSecsSinceEpoch();
    QCOMPARE(formatDate(at), QStringLiteral("2024-03-09"));
    // Second 0 falls on 1 January 1970 or on the day before, depending on the time zone, so the
    // expected text is computed and not written out.
    QCOMPARE(formatDate(0), QDateTime::fromSecsSinceEpoch(0).date().toString(QStringLiteral("yyyy-MM-dd")));
    QVERIFY(!formatDate(9'000'000'000'000LL).isEmpty());  // beyond the shared formatter's range
    // QDateTime counts in milliseconds, and a qint64 at its limit cannot be multiplied by 1000.
    // Such input gives an empty string.
    QCOMPARE(formatDate(std::numeric_limits<qint64>::max()), QString());
    QCOMPARE(formatDate(std::numeric_limits<qint64>::min()), QString());
  }

  // The English words match anywhere in the status and in any case, while the Chinese pending word
  // counts only as the whole status. The colours are written as alpha, red, green, blue.
  void recordStatusColours_data() {
    QTest::addColumn<QVariant>("status");  // invalid: absent
    QTest::addColumn<int>("tone");
    QTest::addColumn<QRgb>("dark");
    QTest::addColumn<QRgb>("light");
    const int warning = int(RecordTone::Warning), danger = int(RecordTone::Danger), info = int(RecordTone::Info),
              success = int(RecordTone::Success);
    QTest::newRow("absent") << QVariant() << success << 0xFF5FD39Bu << 0xFF0D8F57u;
    QTest::newRow("settled") << QVariant("settled") << success << 0xFF5FD39Bu << 0xFF0D8F57u;
    QTest::newRow("pending any case") << QVariant("Awaiting PENDING review") << warning << 0xFFF3B52Bu << 0xFF925B00u;
    QTest::newRow("待确认 whole") << QVariant(QString::fromUtf8("待确认")) << warning << 0xFFF3B52Bu << 0xFF925B00u;
    QTest::newRow("待确认 inside") << QVariant(QString::fromUtf8("订单待确认中")) << success << 0xFF5FD39Bu << 0xFF0D8F57u;
    QTest::newRow("invalid") << QVariant("Invalid order") << danger << 0xFFFF7B6Fu << 0xFFC83D36u;
    QTest::newRow("无效") << QVariant(QString::fromUtf8("无效")) << danger << 0xFFFF7B6Fu << 0xFFC83D36u;
    QTest::newRow("processing") << QVariant("processing") << info << 0xFF8BB8FFu << 0xFF3B73C7u;
    QTest::newRow("发放中") << QVariant(QString::fromUtf8("发放中")) << info << 0xFF8BB8FFu << 0xFF3B73C7u;
    // Both words occur, so the order of the checks decides: pending has to be tested before
    // invalid.
    QTest::newRow("pending wins over invalid") << QVariant("invalid, pending") << warning << 0xFFF3B52Bu << 0xFF925B00u;
  }
  void recordStatusColours() {
    QFETCH(QVariant, status);
    QFETCH(int, tone);
    QFETCH(QRgb, dark);
    QFETCH(QRgb, light);
    // An invalid QVariant stands for a record without a status. It must become nullopt here,
    // because toString() would turn it into an empty status, which is another input.
    const std::optional<QString> text = status.isValid() ? std::optional<QString>(status.toString()) : std::nullopt;
    QCOMPARE(int(recordStatusTone(text)), tone);
    QCOMPARE(recordStatusColor(WebThemeTokens::dark(), text).rgba(), dark);
    QCOMPARE(recordStatusColor(WebThemeTokens::light(), text).rgba(), light);
  }

  void limitSentence_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    const QString admin = QStringLiteral("The generation limit is controlled by the administrator.");
    const QString adminZh = QString::fromUtf8("可生成数量以上游管理员配置为准。");
    // A limit of 0 or less gives no number to show, so the sentence refers to the administrator.
    QTest::newRow("zero") << qint64(0) << admin << adminZh;
    QTest::newRow("negative") << qint64(-1) << admin << adminZh;
    QTest::newRow("three") << qint64(3) << QStringLiteral("Each account can generate up to 3 codes.")
                           << QString::fromUtf8("每个账户最多可生成 3 个。");
  }
  void limitSentence() {
    QFETCH(qint64, limit);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // Inside the class the slot limitSentence hides the free function of that name, so the
    // namespace has to be written out. The same goes for generateErrorMessage and bankCardSize
    // below.
    QCOMPARE(invite::limitSentence(limit, false), english);
    QCOMPARE(invite::limitSentence(limit, true), chinese);
  }

  // An API failure matches by its code alone; any other error by its text form.
  void generateErrorMessage_data() {
    QTest::addColumn<int>("kind");  // 0 API failure, 1 other error, 2 not an exception
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("limitReached");
    QTest::newRow("api limit code") << 0 << "referrals.invite_code_limit_reached" << true;
    // The exception's message does contain the words for the limit, as the test body shows, yet
    // its code is another one. The words must not count for an API failure.
    QTest::newRow("api other code, limit words") << 0 << "referrals.other" << false;
    QTest::newRow("error naming the code") << 1 << "boom: referrals.invite_code_limit_reached" << true;
    QTest::newRow("error, maximum") << 1 << "reached the maximum number of creations" << true;
    QTest::newRow("error, simplified") << 1 << "已达到创建数量上限" << true;
    QTest::newRow("error, traditional") << 1 << "已達到創建數量上限" << true;
    QTest::newRow("plain error") << 1 << "socket closed" << false;
    QTest::newRow("not an exception") << 2 << "" << false;
  }
  void generateErrorMessage() {
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QFETCH(bool, limitReached);
    std::exception_ptr error;
    if (kind == 0) error = std::make_exception_ptr(AppApiException(422, QStringLiteral("maximum number of creations"), detail));
    if (kind == 1) error = std::make_exception_ptr(std::runtime_error(detail.toStdString()));
    // An int can be thrown but has no what(), so a handler for std::exception alone would let it
    // escape. The message then comes from the general error text.
    if (kind == 2) error = std::make_exception_ptr(42);
    for (const bool zh : {false, true}) {
      const QString limit = zh ? QString::fromUtf8("邀请码数量已达上限，不能继续生成。")
                               : QStringLiteral("You have reached the invite-code limit.");
      const QString text = invite::generateErrorMessage(error, zh);
      if (limitReached) {
        QCOMPARE(text, limit);
      } else {
        // Errors that are not about the limit get the same text as elsewhere in the program.
        // Comparing with the shared function keeps this test independent of its wording.
        QCOMPARE(text, webErrorText(error, zh, WebErrorContext::quickAction));
        QVERIFY(!text.isEmpty() && text != limit);
      }
    }
  }

  // A layout turns compact for either of two reasons: too little width, or a text scale above 1.3.
  // The bounds belong to the roomy side, so 520 wide at scale 1.3 is not compact, but 519 at 1.0
  // and 900 at 1.31 both are.
  void layoutThresholds() {
    QVERIFY(overviewCompact(519, 1.0));
    QVERIFY(!overviewCompact(520, 1.3));
    QVERIFY(overviewCompact(900, 1.31));
    QVERIFY(historyStacked(419, 1.0));
    QVERIFY(!historyStacked(420, 1.3));
    QVERIFY(historyStacked(900, 1.31));
    QCOMPARE(dialogHeight(400), 360.0);
    // 504 is 0.84 of 600. The same share would be 336 for 400 and 840 for 1000, so the rows around
    // this one show the lower bound of 360 and the upper bound of 580.
    QCOMPARE(dialogHeight(600), 504.0);
    QCOMPARE(dialogHeight(1000), 580.0);
    QVERIFY(headerLayout(599, true, false, 10, 10, 10, true).compact);
    QVERIFY(!headerLayout(600, true, false, 10, 10, 10, true).compact);
  }

  void fundActionsAndReservedWidths() {
    // transfer 100 + 2·16 + 26; withdrawal 8 + 80 + 2·16 + 26.
    QCOMPARE(fundActionsWidth(false, true, 100, 80), 158.0 + 146.0);
    // Compact buttons add 24 to their label where the wide ones add 58. With the gap of 8 before
    // the second button that is 100 + 24 and 8 + 80 + 24.
    QCOMPARE(fundActionsWidth(true, true, 100, 80), 124.0 + 112.0);
    QCOMPARE(fundActionsWidth(true, false, 100, 80), 124.0);
    // The label widths are 0 so that the reserved space stands alone. Its 20 is the same gap
    // headerFitsWithoutWithdrawal adds between title and buttons.
    QCOMPARE(headerLayout(800, true, false, 0, 0, 0, false).reserved, 20.0);
    QCOMPARE(headerLayout(800, false, false, 0, 0, 0, false).reserved, 72.0);
    QCOMPARE(headerLayout(800, false, true, 0, 0, 0, false).reserved, 136.0);
  }

  // A header that fits only without the withdrawal button: the fit test counts the shown ones.
  void headerFitsWithoutWithdrawal() {
    const QFont label = fundLabelFont(1.0);
    const double title = textWidth(titleFont(1.0), QStringLiteral("Invite Management"));
    const double transfer = textWidth(label, QStringLiteral("Transfer to balance"));
    const double withdraw = textWidth(label, QStringLiteral("Withdraw commission"));
    // Text that measured 0 wide would make the comparisons below meaningless, so the test stops
    // here if the font gives no widths.
    QVERIFY(title > 0 && transfer > 0 && withdraw > 0);
    // Wide (not compact): room for the title and the transfer button, not for both buttons.
    const double width = std::max(600.0, title + 20 + fundActionsWidth(false, false, transfer, withdraw) + 1);
    // The width is raised to at least 600, which could make room for both buttons if the font were
    // narrow. This check makes sure the last one still tests a header that is too tight.
    QVERIFY(width < title + 20 + fundActionsWidth(false, true, transfer, withdraw));
    QVERIFY(headerLayout(width, true, false, title, transfer, withdraw, false).fits);
    QVERIFY(!headerLayout(width, true, false, title, transfer, withdraw, true).fits);
    // Compact and fitting: one row.
    const double narrow = title + 20 + fundActionsWidth(true, false, transfer, withdraw) + 1;
    // Below 600 the header is compact. Without this the two checks that follow could be made
    // against the wide layout.
    QVERIFY(narrow < 600);
    QVERIFY(headerLayout(narrow, true, false, title, transfer, withdraw, false).singleRow());
    QVERIFY(!headerLayout(narrow, true, false, title, transfer, withdraw, true).singleRow());
  }

  void codeRowStacking() {
    const double copyLink = 70;
    const double active = 40 + copyLink + 40;  // the menu, the button and its gap
    // A code wider than 160 counts as 160: it stays on one row while 160 fits.
    QVERIFY(!codeRowStacked(active + 12 + 160, 400, true, copyLink));
    // With a button the row needs 150 for the actions, 12 for the gap and at most 160 for the
    // code, 322 in all. One pixel less stacks it. A code of 100 needs just 262.
    QVERIFY(codeRowStacked(active + 12 + 159, 400, true, copyLink));
    QVERIFY(!codeRowStacked(active + 12 + 100, 100, true, copyLink));
    // A used code has no button, only the menu.
    QVERIFY(!codeRowStacked(40 + 12 + 100, 100, false, copyLink));
    QVERIFY(codeRowStacked(40 + 12 + 99, 100, false, copyLink));
  }

  void monoFontsShareOneDigitWidth() {
    const QFont font = monoFont(30, QFont::ExtraBold, 0, 1.0);
    QCOMPARE(font.pixelSize(), 30);
    // "1" is narrow and "8" wide in many fonts. Equal widths keep a number from shifting sideways
    // when its digits change.
    QCOMPARE(textWidth(font, QStringLiteral("1111")), textWidth(font, QStringLiteral("8888")));
    // The text scale multiplies the pixel size: 18 × 1.5 = 27.
    QCOMPARE(monoFont(18, QFont::ExtraBold, 0.5, 1.5).pixelSize(), 27);
    QVERIFY(std::abs(codeFont(1.0).letterSpacing() - 1.6) < 0.02);  // stored in 1/64 pixel
  }

  void bankCardSize() {
    const QSizeF normal = invite::bankCardSize(500, 1.0);
    QCOMPARE(normal.width(), 920.0 / 3);
    QCOMPARE(normal.height(), 920.0 / 3 / 1.58);
    // Larger text adds height but not at once: 1.2 leaves the card as it is, 1.5 adds 51. The
    // height is then no longer width / 1.58.
    QCOMPARE(invite::bankCardSize(500, 1.5).height() - normal.height(), 51.0);
    QCOMPARE(invite::bankCardSize(500, 1.2).height(), normal.height());
    // A space narrower than the usual 306.67 is filled completely.
    QCOMPARE(invite::bankCardSize(200, 1.0).width(), 200.0);
  }

  void tiltCells_data() {
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QPoint>("tilt");
    QTest::newRow("centre") << QPointF(150, 100) << QPoint(0, 0);
    QTest::newRow("left edge middle") << QPointF(0, 100) << QPoint(-1, 0);
    QTest::newRow("top-left corner") << QPointF(10, 10) << QPoint(-1, -1);
    QTest::newRow("right edge") << QPointF(300, 100) << QPoint(1, 0);
    QTest::newRow("bottom edge") << QPointF(150, 200) << QPoint(0, 1);
    // The far edges belong to the last cells. On a card 300 wide the thirds are 100 each, so 300 /
    // 100 would name a fourth cell and has to be held at the third. Points outside go to the
    // nearest cell in the same way.
    QTest::newRow("bottom-right corner point") << QPointF(300, 200) << QPoint(1, 1);
    QTest::newRow("outside") << QPointF(-20, 500) << QPoint(-1, 1);
  }
  void tiltCells() {
    QFETCH(QPointF, at);
    QFETCH(QPoint, tilt);
    QCOMPARE(tiltCell(at, QSizeF(300, 200)), std::optional<QPoint>(tilt));
  }

  void tiltStateChangesOnlyOnANewCell() {
    InviteBankCardTilt tilt;
    QCOMPARE(tiltCell(QPointF(5, 5), QSizeF(0, 200)), std::nullopt);
    // A card without width has no cells, so the update is dropped and the state stays as it was.
    tilt.update(5, 5, 0, 200);
    QCOMPARE(tilt.changes(), 0);
    for (int x = 100; x < 200; x += 10) tilt.update(x, 100, 300, 200);  // all in the centre
    QCOMPARE(tilt.changes(), 0);
    QVERIFY(!tilt.tilted());
    tilt.update(0, 100, 300, 200);
    QCOMPARE(QPoint(tilt.dx(), tilt.dy()), QPoint(-1, 0));
    QVERIFY(tilt.tilted() && !tilt.corner());
    tilt.update(5, 5, 300, 200);
    QVERIFY(tilt.corner());
    tilt.update(6, 6, 300, 200);
    // Two changes so far: into the left cell, then into the corner. Moving from 5,5 to 6,6 stays
    // in the corner cell and must not count, or the card would be told to move at each pointer
    // event.
    QCOMPARE(tilt.changes(), 2);
    tilt.reset();
    tilt.reset();
    // The first reset goes back to flat and counts as the third change; the second finds the card
    // flat already.
    QCOMPARE(tilt.changes(), 3);

    // Reduced motion: flat whatever the pointer does.
    UiEnvironment::instance().setReduceMotion(true);
    tilt.update(5, 5, 300, 200);
    QCOMPARE(QPoint(tilt.dx(), tilt.dy()), QPoint(0, 0));
    QVERIFY(!tilt.tilted() && !tilt.corner());
    QCOMPARE(tilt.changes(), 3);
  }

  // The transform at the top-left cell, against the matrix written out entry by entry:
  // T(c)·P·Rx(π/20)·Ry(−π/20)·T(−c).
  void matrixAtACorner() {
    const double w = 300, h = 190;
    const double a = M_PI / 20;  // −dy·π/20 for dy = −1
    const double b = -M_PI / 20;  // dx·π/20 for dx = −1
    QMatrix4x4 t(1, 0, 0, w / 2, 0, 1, 0, h / 2, 0, 0, 1, 0, 0, 0, 0, 1);
    // QMatrix4x4 takes its values row by row, so 0.0012 lands in the bottom row under z and w
    // becomes 1 + 0.0012·z. Points with negative z are divided by less than 1 and move away from
    // the centre.
    QMatrix4x4 p(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.0012f, 1);
    QMatrix4x4 rx(1, 0, 0, 0, 0, std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1);
    QMatrix4x4 ry(std::cos(b), 0, std::sin(b), 0, 0, 1, 0, 0, -std::sin(b), 0, std::cos(b), 0, 0, 0, 0, 1);
    QMatrix4x4 back(1, 0, 0, -w / 2, 0, 1, 0, -h / 2, 0, 0, 1, 0, 0, 0, 0, 1);
    // The rightmost factor acts first: the centre moves to the origin, the card turns about y,
    // then about x, perspective is applied, and the centre moves back. Turning without the two
    // shifts would swing the card about its top-left corner.
    const QMatrix4x4 expected = t * p * rx * ry * back;
    const QMatrix4x4 actual = bankCardMatrix(-1, -1, QSizeF(w, h));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) QVERIFY2(std::abs(actual(r, c) - expected(r, c)) < 1e-4, qPrintable(QString("%1,%2").arg(r).arg(c)));
    // The centre stays; the hovered corner comes towards the viewer, the opposite one goes back.
    const QPointF centre(w / 2, h / 2);
    QVERIFY(QLineF(actual.map(centre), centre).length() < 1e-3);
    // For the hovered corner z comes to about -38 and w to 0.954, so its distance from the centre
    // grows from about 178 to 182. The opposite corner has z of +38 and shrinks.
    const double hovered = QLineF(centre, actual.map(QPointF(0, 0))).length();
    const double opposite = QLineF(centre, actual.map(QPointF(w, h))).length();
    QVERIFY(hovered > QLineF(centre, QPointF(0, 0)).length());
    QVERIFY(opposite < QLineF(centre, QPointF(w, h)).length());
    // The view's matrix draws the same picture with depth kept at 0.
    InviteBankCardTilt tilt;
    const QMatrix4x4 drawn = tilt.matrix(-1, -1, w, h);
    for (const QPointF p : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
      QVERIFY(QLineF(drawn.map(p), actual.map(p)).length() < 1e-3);
      QCOMPARE(drawn.map(QVector3D(p)).z(), 0.0f);
    }
    // Flat: only the perspective entry, which leaves the card's own plane where it is.
    QVERIFY(QLineF(bankCardMatrix(0, 0, QSizeF(w, h)).map(QPointF(0, 0)), QPointF(0, 0)).length() < 1e-3);
  }

  void rateTexts_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 20.0 << "20";
    QTest::newRow("one decimal") << 12.5 << "12.5";
    QTest::newRow("two decimals") << 12.34 << "12.3";
    // 12.25 is exact in binary, so this is a true tie. Rounding to even would give 12.2.
    QTest::newRow("a half rounds up") << 12.25 << "12.3";
    QTest::newRow("zero") << 0.0 << "0";
  }
  void rateTexts() {
    QFETCH(double, rate);
    QFETCH(QString, text);
    QCOMPARE(rateText(rate), text);
  }

  void bankCardLabels() {
    InviteStat stat;
    stat.registeredUsers = 4;
    stat.ratePercent = 12.5;
    // The amount arrives as finished text and is placed unchanged. The rate drops needless
    // decimals, and English spells out "percent" where Chinese uses the sign.
    QCOMPARE(bankCardLabel(stat, QStringLiteral("¥12.00"), false),
             QStringLiteral("Available commission ¥12.00, 4 registered users, 12.5 percent commission"));
    QCOMPARE(bankCardLabel(stat, QStringLiteral("¥12.00"), true),
             QString::fromUtf8("可提现佣金 ¥12.00，已注册用户 4，佣金比例 12.5%"));
  }
};

// QTEST_MAIN sets up a GUI application when the GUI module is linked. The tests that measure text
// need one, so the variant without a GUI would not do.
QTEST_MAIN(TestInviteRules)
#include "test_invite_rules.moc"

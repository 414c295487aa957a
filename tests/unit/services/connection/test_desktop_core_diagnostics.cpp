/*
 * Checks the log that gathers app messages and the output of the sing-box child in
 * desktop-core.log, with one rotated copy beside it. Entries come from the level methods, from
 * logCoreLine(), or from a QProcess attached to the diagnostics, and the tests read them back from
 * disk through readEntries(). An entry at ERROR level also becomes the last error, in compacted
 * form, until it is cleared. The tests share one temporary folder, so init() deletes both files
 * before each row.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/connection/desktop_core_diagnostics.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// 2024-05-06 07:08:09.123 UTC plus the given microseconds.
std::chrono::system_clock::time_point fixedTime(int extraMicros = 0) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(1714979289123000LL + extraMicros));
}

struct Entry {
  QString level;
  QString message;
};

// Turns the file back into entries. A line without a header continues the message before it; blank
// lines are lost, and a file that can't be opened gives an empty list.
QList<Entry> readEntries(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<Entry> entries;
  static const QRegularExpression head(QStringLiteral(R"(^\[[^\]]+\] \[(INFO|WARN|ERROR)\] (.*)$)"));
  for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const auto m = head.match(line);
    if (m.hasMatch()) {
      entries.append({m.captured(1), m.captured(2)});
    } else if (!entries.isEmpty()) {
      entries.last().message += QLatin1Char('\n') + line;
    }
  }
  return entries;
}

}  // namespace

class TestDesktopCoreDiagnostics : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(dir_.isValid());
    QFile::remove(path());
    QFile::remove(path() + ".1");
  }

  void entryLineForm() {
    DesktopCoreDiagnostics diagnostics(dir_.path(), [] { return fixedTime(); });
    runTask(diagnostics.info("first\nsecond line"));
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Date and hour are matched by shape, so the result does not depend on the machine's time
    // zone. The second line of the message is written without a header of its own.
    QVERIFY2(QRegularExpression(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.123\] \[INFO\] first\nsecond line\n$)")
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QCOMPARE(diagnostics.lastLogPath(), std::optional<QString>(path()));
    QVERIFY(!diagnostics.lastError());
  }

  void timestampMicroseconds_data() {
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("fraction");
    QTest::newRow("whole milliseconds") << 0 << ".123";
    // 45 µs on top of 123 ms gives six digits, .123045; with no microseconds left over, three
    // digits are written.
    QTest::newRow("microseconds") << 45 << ".123045";
  }
  void timestampMicroseconds() {
    QFETCH(int, micros);
    QFETCH(QString, fraction);
    const QString text = DesktopCoreDiagnostics::formatTimestamp(fixedTime(micros));
    // 19 is the length of "2024-05-06T07:08:09", so the whole stamp has 23 or 26 characters and no
    // zone suffix.
    QVERIFY2(text.endsWith(fraction) && text.size() == 19 + fraction.size(), qPrintable(text));
    QCOMPARE(text.at(10), QChar('T'));
  }

  void compactError_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Lines are trimmed and blank ones skipped before counting, so the empty second line does not
    // use up one of the four.
    QTest::newRow("six lines keep four") << "  one \n\ntwo\n three\nfour\nfive\nsix" << "one two three four";
    // 217 characters plus the three dots make 220, the longest result; the next row shows that a
    // text of exactly 220 is left whole.
    QTest::newRow("long line cut") << QString(300, 'x') << QString(217, 'x') + "...";
    QTest::newRow("exactly 220") << QString(220, 'y') << QString(220, 'y');
    QTest::newRow("blank lines only") << " \n \t\n" << "";
    QTest::newRow("crlf") << "a\r\nb" << "a b";
  }
  void compactError() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(DesktopCoreDiagnostics::compactError(message), expected);
  }

  void errorSetsAndClearForgets() {
    DesktopCoreDiagnostics diagnostics(dir_.path());
    runTask(diagnostics.error("sing-box config check failed:\nFATAL one\nline two"));
    QCOMPARE(diagnostics.lastError(), std::optional<QString>("sing-box config check failed: FATAL one line two"));
    runTask(diagnostics.clearLastError());
    QVERIFY(!diagnostics.lastError());
    const auto entries = readEntries(path());
    // Clearing forgets the error in memory but keeps the file, adding a session marker as the
    // second entry.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.last().level, QString("INFO"));
    QCOMPARE(entries.last().message, QString("--- new connection session ---"));
  }

  // With the log at 1,048,500 bytes, an entry of 100 bytes rotates first; one of 76 does not.
  void rotationBoundary_data() {
    QTest::addColumn<int>("entryBytes");
    QTest::addColumn<bool>("rotates");
    // The limit is 1,048,576 bytes, 76 more than the file already holds. An entry of 76 bytes
    // fills it exactly and stays, while 77 would pass it.
    QTest::newRow("100 bytes rotate") << 100 << true;
    QTest::newRow("77 bytes rotate") << 77 << true;
    QTest::newRow("76 bytes stay") << 76 << false;
  }
  void rotationBoundary() {
    QFETCH(int, entryBytes);
    QFETCH(bool, rotates);
    {
      // The older copy holds 15 bytes, so its size later tells whether it was replaced. The block
      // closes both files, which puts their contents on disk before the log looks at them.
      QFile old(path() + ".1");
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old generation\n");
      QFile current(path());
      QVERIFY(current.open(QIODevice::WriteOnly));
      current.write(QByteArray(1'048'500, 'a'));
    }
    DesktopCoreDiagnostics diagnostics(dir_.path(), [] { return fixedTime(); });
    // Fixed parts take 11 characters and the stamp 23, so an entry of 100 bytes needs a message of
    // 66. The text is plain ASCII, which makes characters and bytes the same.
    const int overhead = QStringLiteral("[] [INFO] \n").size() + DesktopCoreDiagnostics::formatTimestamp(fixedTime()).size();
    runTask(diagnostics.info(QString(entryBytes - overhead, 'm')));
    if (rotates) {
      // Rotation replaces the older copy with the full file, and the new file holds nothing but
      // the entry that caused it.
      QCOMPARE(QFileInfo(path() + ".1").size(), qint64(1'048'500));
      QCOMPARE(QFileInfo(path()).size(), qint64(entryBytes));
    } else {
      QCOMPARE(QFileInfo(path() + ".1").size(), qint64(15));
      QCOMPARE(QFileInfo(path()).size(), qint64(1'048'500 + entryBytes));
    }
  }

  // A whole upper-case level word in the line decides. Without one, the stream does: ERROR for
  // stderr, INFO for stdout.
  void coreLineLevels_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("level");
    QTest::newRow("WARNING colon") << "WARNING: something" << false << "WARN";
    QTest::newRow("INFO between spaces") << "+0800 2024-01-01 INFO router: ok" << true << "INFO";
    // ERRORS is not the word ERROR, so this row and the next get their level from the stream
    // alone.
    QTest::newRow("ERRORS on stderr") << "ERRORS happened" << true << "ERROR";
    QTest::newRow("ERRORS on stdout") << "ERRORS happened" << false << "INFO";
    QTest::newRow("FATAL wins over INFO") << "FATAL[0000] INFO mixed" << false << "ERROR";
    QTest::newRow("lower case is no level") << "error: lower case" << false << "INFO";
    QTest::newRow("no level on stderr") << "plain text" << true << "ERROR";
    // Colour codes must be ignored when looking for the word: the "m" that ends the code would
    // otherwise run straight into ERROR.
    QTest::newRow("colour codes") << "\x1B[31mERROR\x1B[0m[0000] failed" << false << "ERROR";
    QTest::newRow("colour glued to word") << "\x1B[33mWARN\x1B[0m x" << false << "WARN";
    // A recognised level beats the stream, so debug output on stderr does not turn into an error.
    QTest::newRow("DEBUG") << "DEBUG dns: cached" << true << "INFO";
  }
  void coreLineLevels() {
    QFETCH(QString, line);
    QFETCH(bool, isError);
    QFETCH(QString, level);
    DesktopCoreDiagnostics diagnostics(dir_.path());
    runTask(diagnostics.logCoreLine(isError, line));
    const auto entries = readEntries(path());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].level, level);
    QCOMPARE(entries[0].message, "[sing-box] " + line);  // escape sequences kept in the file
    // Warnings and plain lines leave the last error unset.
    QCOMPARE(diagnostics.lastError().has_value(), level == "ERROR");
  }

  // Lines split across output chunks are joined; blank lines are skipped; the last line
  // without a break is logged when the child ends.
  void attachedOutputBuffersLines() {
    DesktopCoreDiagnostics diagnostics(dir_.path());
    QProcess child;
    // Both channels are attached before the start, so no early output is missed.
    diagnostics.attachProcessOutput(&child, false);
    diagnostics.attachProcessOutput(&child, true);
    // The pause makes "INFO par" and "tial" arrive as separate chunks. What follows covers
    // trailing spaces, blank lines, CRLF endings and a last line that is never ended.
    child.start("/bin/sh", {"-c",
                            "printf 'INFO par'; sleep 0.2; printf 'tial  \\n\\n  \\r\\nWARN b\\r\\n'; "
                            "printf 'bad line\\n' >&2; printf 'tail without break'"});
    QVERIFY(child.waitForStarted());
    QVERIFY(velloran::test::spinUntil([&] { return child.state() == QProcess::NotRunning; }));
    // Handles what is still queued after the child has ended, before the file is read.
    QCoreApplication::processEvents();
    const auto entries = readEntries(path());
    QStringList got;
    for (const auto &e : entries) got << e.level + " " + e.message;
    std::sort(got.begin(), got.end());  // the two channels may interleave
    QCOMPARE(got, QStringList({"ERROR [sing-box] bad line", "INFO [sing-box] INFO partial",
                               "INFO [sing-box] tail without break", "WARN [sing-box] WARN b"}));
  }

  void malformedOutputIsAStreamError() {
    DesktopCoreDiagnostics diagnostics(dir_.path());
    QProcess child;
    diagnostics.attachProcessOutput(&child, false);
    // The bytes \377\376 can't occur in valid UTF-8. The line holding them is replaced by an error
    // entry, and the line after it is logged as usual.
    child.start("/bin/sh", {"-c", "printf 'INFO ok\\n\\377\\376 broken\\nINFO after\\n'"});
    QVERIFY(child.waitForStarted());
    QVERIFY(velloran::test::spinUntil([&] { return child.state() == QProcess::NotRunning; }));
    QCoreApplication::processEvents();
    const auto entries = readEntries(path());
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[1].level, QString("ERROR"));
    QVERIFY(entries[1].message.startsWith("[sing-box] log stream failed: "));
    QCOMPARE(entries[2].message, QString("[sing-box] INFO after"));
    QVERIFY(diagnostics.lastError()->startsWith("[sing-box] log stream failed"));
  }

  void readTail_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("expectedFirst");
    QTest::newRow("100 lines") << 100 << 1;
    // The tail holds at most 160 lines, so from 500 it starts at 500 - 160 + 1 = 341.
    QTest::newRow("500 lines") << 500 << 341;
  }
  void readTail() {
    QFETCH(int, lines);
    QFETCH(int, expectedFirst);
    {
      QFile file(path());
      QVERIFY(file.open(QIODevice::WriteOnly));
      for (int i = 1; i <= lines; ++i) file.write(QByteArray("line ") + QByteArray::number(i) + "\n");
    }
    DesktopCoreDiagnostics diagnostics(dir_.path());
    const auto tail = runTask(diagnostics.readTail());
    QVERIFY(tail);
    const QStringList got = tail->split('\n');
    // An exact count also shows that the final line break does not add an empty last line.
    QCOMPARE(got.size(), std::min(lines, 160));
    QCOMPARE(got.first(), QString("line %1").arg(expectedFirst));
    QCOMPARE(got.last(), QString("line %1").arg(lines));
  }

  void readTailWithoutLog() {
    DesktopCoreDiagnostics diagnostics(dir_.path());
    QVERIFY(!runTask(diagnostics.readTail()));
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A log of nothing but blanks reads like a missing one.
    file.write(" \n\n");
    file.close();
    QVERIFY(!runTask(diagnostics.readTail()));
  }

  void missingFolderIsCreated() {
    // Neither a nor a/b exists yet, so both levels have to be created.
    const QString nested = dir_.filePath("a/b");
    DesktopCoreDiagnostics diagnostics(nested);
    runTask(diagnostics.warn("w"));
    QVERIFY(QFile::exists(nested + "/desktop-core.log"));
  }

 private:
  // The diagnostics get just the folder and choose the file name themselves; this must stay the
  // same name.
  QString path() const { return dir_.filePath("desktop-core.log"); }
  QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestDesktopCoreDiagnostics)
#include "test_desktop_core_diagnostics.moc"

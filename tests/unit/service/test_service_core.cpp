// The service's pure pieces: paths, request framing and decoding, log values, tails, the log
// writer and the ownership checks.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <thread>

#include "core_supervisor.h"
#include "service_log.h"
#include "service_paths.h"
#include "service_protocol.h"

using namespace velloran;
using namespace velloran::service;
using Paths = VelloranServicePaths;

namespace {

// Cuts off as many characters as the system root has, without comparing them, so the expected
// texts below hold whatever root the build was given. The path must be at least as long as the
// root, or substr throws std::out_of_range.
std::string unprefixed(const char* path) { return std::string(path).substr(std::strlen(VELLORAN_SYSTEM_ROOT)); }

// The mode is set with chmod after the write because the mode of a newly created file depends on
// the umask. An existing file is truncated, so a path can be used again within one test.
bool writeBytes(const QString& path, const QByteArray& data, mode_t mode = 0644) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(data);
  file.close();
  return ::chmod(path.toLocal8Bit().constData(), mode) == 0;
}

}  // namespace

// Each private slot is one test. A slot with a partner named with _data runs once per row of that
// table, and QFETCH reads the row's columns by name and type.
class ServiceCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void pathsTable() {
    QCOMPARE(unprefixed(Paths::socketPath), std::string("/Library/Application Support/app.velloran.client/service/velloran-service.sock"));
    // The length is pinned because a Unix socket address has a fixed buffer, 104 bytes on macOS.
    // 78 characters leave 26 for the root prefix and the terminating zero.
    QCOMPARE(unprefixed(Paths::socketPath).size(), std::size_t(78));
    QCOMPARE(unprefixed(Paths::legacySocketPath), std::string("/tmp/velloran-service/velloran-service.sock"));
    // Both sides carry the root here, so this pins the relation between the two entries: the
    // binary must lie inside the bundle.
    QCOMPARE(std::string(Paths::targetBinaryPath), std::string(Paths::bundlePath) + "/Contents/MacOS/velloran-service");
    QCOMPARE(unprefixed(Paths::bundlePath), std::string("/Library/PrivilegedHelperTools/app.velloran.client.service.bundle"));
    QCOMPARE(unprefixed(Paths::plistPath), std::string("/Library/LaunchDaemons/app.velloran.client.service.plist"));
    QCOMPARE(unprefixed(Paths::singboxLogPath), std::string("/Library/Logs/app.velloran.client/singbox-output.log"));
    QCOMPARE(std::string(Paths::bundleIdentifier), std::string(Paths::serviceLabel));
    // A deliberate second copy of the number, so a protocol change has to be made here too. The
    // client's own copy is compared in the install texts test.
    QCOMPARE(Paths::serviceProtocolVersion, 8);
    QCOMPARE(Paths::serviceIdleTimeoutMilliseconds, 2000);
  }

  // Every row is resolved against the current folder "/work", which the test passes in, so the
  // result does not depend on where the test runs.
  void standardizePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "a/b" << "/work/a/b";
    QTest::newRow("empty is the current folder") << "" << "/work";
    // The final slash goes along with the "." and the empty piece between the double separators.
    // The root row further down is the case where a slash has to stay.
    QTest::newRow("dot and repeated separators") << "/a/./b//c/" << "/a/b/c";
    QTest::newRow("dot-dot") << "/a/b/../c" << "/a/c";
    // The first ".." removes "a" and the second finds nothing left to remove, so it is dropped and
    // "b" lands directly under the root.
    QTest::newRow("dot-dot past the root") << "/a/../../b" << "/b";
    QTest::newRow("root") << "/" << "/";
    // Joined first, then reduced: "/work/../x" loses "work" and becomes "/x". A relative path can
    // therefore leave the current folder.
    QTest::newRow("relative dot-dot") << "../x" << "/x";
  }
  void standardizePath() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The service:: qualifier is needed because the test slot of the same name hides the free
    // function inside this class.
    QCOMPARE(QString::fromStdString(service::standardizePath(path.toStdString(), "/work")), expected);
  }

  void pathChecks() {
    QVERIFY(isAllowedSupportPath("/Users/ann/Library/Application Support/app.velloran.client/singbox-config.json"));
    QVERIFY(!isAllowedSupportPath("/tmp/singbox-config.json"));
    // The text begins with the allowed folder, so a prefix comparison alone would accept it. The
    // ".." part has to be enough for a refusal.
    QVERIFY(!isAllowedSupportPath("/Users/ann/Library/Application Support/app.velloran.client/../x/singbox-config.json"));
    // The explicit length keeps the zero byte inside the string, since a plain literal would stop
    // at "a". It counts 62 characters plus the literal's own terminator. C file calls would see
    // just the part before the first zero, which is a different path from the one checked.
    QVERIFY(!isAllowedSupportPath(std::string("/Users/ann/Library/Application Support/app.velloran.client/a\0b", 63)));
    // 47 characters of path plus one zero byte make 48. Without that last byte the text ends like
    // a normal sing-box path, so the trailing zero is what this line is about.
    QVERIFY(!isAllowedSingboxPath(std::string("/A.app/Contents/Resources/sing-box-bin/sing-box\0", 48)));
  }

  void logValue_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QByteArray() << "-";
    QTest::newRow("null") << QByteArray("null") << "-";
    QTest::newRow("number") << QByteArray("5") << "-";
    QTest::newRow("empty") << QByteArray("\"\"") << "-";
    // The doubled backslashes leave JSON escapes in the text, because a raw line end inside a JSON
    // string does not parse.
    QTest::newRow("only white space") << QByteArray("\" \\n\\t \"") << "-";
    QTest::newRow("line ends become spaces") << QByteArray("\" a\\nb\\rc \"") << "a b c";
    QTest::newRow("cut to 120") << QByteArray("\"" + QByteArray(130, 'x') + "\"") << QString(120, 'x');
    // Each of these characters takes two bytes in UTF-8. The result keeps 120 characters, which is
    // 240 bytes, so the limit counts characters and a cut never leaves half of one.
    QTest::newRow("cut between characters") << ("\"" + QString(125, QChar(0x00E9)).toUtf8() + "\"") << QString(120, QChar(0x00E9));
  }
  void logValue() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const Json value = json.isEmpty() ? Json() : Json::parse(json.toStdString());
    // An empty column stands for a field that is not there and is passed as a null pointer. The
    // "null" row passes a pointer to a JSON null instead, and both must print as "-".
    QCOMPARE(QString::fromStdString(service::logValue(json.isEmpty() ? nullptr : &value)), expected);
  }

  void decodeAndEncode() {
    // White space around the object, including the newline that ends a request, must not disturb
    // the decoding.
    const DecodedRequest ok = decodeRequest(" {\"command\":\"ping\"}\n");
    QVERIFY(ok.object);
    // rfind with position 0 looks at the start alone, so this is a "starts with" check that leaves
    // the parser's own wording open.
    QCOMPARE(decodeRequest("").failureMessage.rfind("failed to decode request: ", 0), std::size_t(0));
    // A huge bad token does not come back whole, and the message stays valid UTF-8.
    const std::string huge = "{\"a\":\"" + std::string(60000, 'x') + "\xff\"}";
    const DecodedRequest bad = decodeRequest(huge);
    QVERIFY(!bad.object);
    QVERIFY(bad.failureMessage.size() < 400);
    QCOMPARE(encodeReply(failure(bad.failureMessage)).back(), '\n');
    // encodeReply swaps in its fixed error text when a string is not valid UTF-8, so the absence
    // of that text shows the 0xff byte did not reach the message.
    QVERIFY(encodeReply(failure(bad.failureMessage)).find("failed to encode") == std::string::npos);

    QCOMPARE(encodeReply(success({{"pid", 7}})), std::string("{\"ok\":true,\"pid\":7}\n"));
    // A field given by the caller decides the outcome: "ok" is true here although the reply was
    // built by failure().
    QCOMPARE(encodeReply(failure("no", {{"ok", true}})), std::string("{\"message\":\"no\",\"ok\":true}\n"));
    // One bad byte replaces the whole reply with a fixed line, "pid"-style fields included, so the
    // other side still receives one complete JSON line.
    QCOMPARE(encodeReply(success({{"text", std::string("bad \xff byte")}})),
             std::string("{\"ok\":false,\"message\":\"failed to encode service response\"}\n"));
  }

  // Each piece is one write to the socket. closeAfter ends the stream after the last piece;
  // without it the reader has to stop by newline, size or time.
  void readRequestFraming_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QByteArray>("expected");  // empty: check the size rule instead
    QTest::newRow("pieces until the newline") << QList<QByteArray>{"{\"a\"", ":1}\n"} << false << QByteArray("{\"a\":1}\n");
    // Reading stops at a chunk that holds a newline but does not cut there, so the second "{}\n"
    // comes back as well.
    QTest::newRow("rest of the chunk is kept") << QList<QByteArray>{"{}\n{}\n"} << false << QByteArray("{}\n{}\n");
    QTest::newRow("end of stream") << QList<QByteArray>{"{}"} << true << QByteArray("{}");
    // Neither a newline nor an end of stream arrives, so the call returns after its 300 ms with
    // the partial text instead of an error.
    QTest::newRow("silence until the time limit") << QList<QByteArray>{"{"} << false << QByteArray("{");
    QTest::newRow("more than 64 KiB") << QList<QByteArray>{QByteArray(70000, ' ')} << false << QByteArray();
  }
  void readRequestFraming() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, closeAfter);
    QFETCH(QByteArray, expected);
    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The writer runs in its own thread because a 70000-byte write can block until the other end
    // reads. The pause after each piece lets the reader see separate chunks.
    std::thread writer([&] {
      for (const QByteArray& piece : pieces) {
        [[maybe_unused]] ssize_t n = ::write(fds[1], piece.constData(), static_cast<std::size_t>(piece.size()));
        QThread::msleep(20);
      }
      // Shutting down the sending side gives the reader an end of stream while the descriptor
      // itself stays open until the test closes it.
      if (closeAfter) ::shutdown(fds[1], SHUT_WR);
    });
    const std::string got = readRequest(fds[0], std::chrono::milliseconds(300));
    // The thread uses fds and pieces by reference, so it has to finish before the descriptors are
    // closed.
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    if (expected.isEmpty()) {
      QVERIFY(got.size() > kMaxRequestBytes);
      // The size is checked after a chunk has been added, so the result may pass the limit, but by
      // no more than one chunk.
      QVERIFY(got.size() <= kMaxRequestBytes + kReadChunkBytes);
    } else {
      QCOMPARE(QByteArray::fromStdString(got), expected);
    }
  }

  void tailFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("expected");
    // The text is cut at each newline: "a\nb\n" gives "a", "b" and an empty piece. One line from
    // the end is that empty piece, two are "b" and the empty piece, joined again as "b\n".
    QTest::newRow("trailing newline is an empty last line") << QByteArray("a\nb\n") << 1 << "";
    QTest::newRow("two of three pieces") << QByteArray("a\nb\n") << 2 << "b\n";
    QTest::newRow("fewer lines than asked") << QByteArray("a\nb") << 40 << "a\nb";
    QTest::newRow("zero lines") << QByteArray("a\nb") << 0 << "";
    QTest::newRow("negative count") << QByteArray("a\nb") << -3 << "";
    QTest::newRow("empty file") << QByteArray() << 5 << "";
    // 0xff can never occur in UTF-8, and 0xc3 starts a two-byte character that the following space
    // breaks off. Each becomes one replacement character.
    QTest::newRow("invalid UTF-8 decoded lossily") << QByteArray("ok\nbad \xff\xc3 end") << 1
                                                   << QString("bad \uFFFD\uFFFD end");
  }
  void tailFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, maxLines);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/log";
    QVERIFY(writeBytes(path, content));
    QCOMPARE(QString::fromStdString(service::tailFile(path.toStdString(), maxLines)), expected);
    // A missing file reads like an empty one, so callers get no separate sign of the failure.
    QCOMPARE(service::tailFile((dir.path() + "/missing").toStdString(), 5), std::string());
  }

  void logWriterRotatesPastTheMaximum() {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/service.log").toStdString();
    const QString qpath = QString::fromStdString(path);
    VelloranLogWriter writer;
    QCOMPARE(writer.maxBytes(), std::uint64_t(2097152));
    QVERIFY(writeBytes(qpath + ".1", "older", 0600));
    QVERIFY(writeBytes(qpath, QByteArray(2097152 - 100, 'a'), 0600));
    // 2097052 bytes plus 200 would make 2097252, which is past 2097152. The old file therefore
    // moves to ".1" before the write, replacing the "older" content there, and the new file holds
    // just the 200 bytes.
    writer.append(std::string(200, 'b'), path);
    QCOMPARE(QFileInfo(qpath + ".1").size(), qint64(2097152 - 100));
    QCOMPARE(QFileInfo(qpath).size(), qint64(200));
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    // Both files were created with 0600, so 0640 has to come from the writer and not from the
    // setup.
    QCOMPARE(st.st_mode & 0777, 0640u);
    // Exactly at the maximum stays in place.
    writer.append(std::string(2097152 - 200, 'c'), path);
    QCOMPARE(QFileInfo(qpath).size(), qint64(2097152));
    // An append larger than the maximum goes whole into a fresh file.
    writer.append(std::string(2097152 + 10, 'd'), path);
    QCOMPARE(QFileInfo(qpath).size(), qint64(2097152 + 10));
    QCOMPARE(QFileInfo(qpath + ".1").size(), qint64(2097152));
    // The file is already 10 bytes over the maximum, yet an empty append must neither rotate it
    // nor change its size.
    writer.append("", path);
    QCOMPARE(QFileInfo(qpath).size(), qint64(2097152 + 10));
    // The mode is set again on every append.
    ::chmod(path.c_str(), 0666);
    writer.append("x", path);
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0640u);
  }

  void serviceLogLineForm() {
    const QString line = QString::fromStdString(serviceLogLine("hello"));
    // The offset is matched literally, so the time must be written in UTC on a machine in any time
    // zone.
    QVERIFY2(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] \[app\.velloran\.client\.service\] hello\n$)")
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
  }

  void installedUserRecord_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("expected");  // -1: no user
    QTest::newRow("uid with newline") << QByteArray("501\n") << 0644 << 0 << 501;
    QTest::newRow("writable by others") << QByteArray("501\n") << 0666 << 0 << -1;
    QTest::newRow("owned by a user") << QByteArray("501\n") << 0644 << 501 << -1;
    QTest::newRow("not a number") << QByteArray("abc") << 0644 << 0 << -1;
    // Must be refused and not wrapped: as an unsigned 32-bit id, -1 would turn into 4294967295.
    QTest::newRow("negative") << QByteArray("-1") << 0644 << 0 << -1;
    QTest::newRow("empty") << QByteArray() << 0644 << 0 << -1;
  }
  void installedUserRecord() {
    if (::geteuid() != 0) QSKIP("needs root to set owners");
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/installed-user";
    QVERIFY(writeBytes(path, content, static_cast<mode_t>(mode)));
    // The owner is changed after the content is written, since the record counts only when both
    // its owner and its mode are acceptable.
    QCOMPARE(::chown(path.toLocal8Bit().constData(), static_cast<uid_t>(owner), 0), 0);
    const auto user = readInstalledUser(path.toStdString());
    QCOMPARE(user ? static_cast<int>(*user) : -1, expected);
    QVERIFY(QFile::link(path, dir.path() + "/link"));
    // In the first row the target is a good record, so the refusal there comes from the link
    // itself: the reader does not follow one.
    QVERIFY(!readInstalledUser((dir.path() + "/link").toStdString()));
  }

  void writableOnlyByTrusted() {
    if (::geteuid() != 0) QSKIP("needs root to set owners");
    QTemporaryDir dir;  // root-owned, 0700, in the sticky /tmp
    const std::string base = dir.path().toStdString();
    QVERIFY(writeBytes(dir.path() + "/file", "x", 0644));
    // The second argument names one more user who may own things on the path. With nullopt, root
    // alone is accepted.
    QVERIFY(isWritableOnlyByTrusted(base + "/file", std::nullopt));
    ::chmod((base + "/file").c_str(), 0646);
    QVERIFY(!isWritableOnlyByTrusted(base + "/file", std::nullopt));
    ::chmod((base + "/file").c_str(), 0664);  // group root may write
    QVERIFY(isWritableOnlyByTrusted(base + "/file", std::nullopt));
    ::chmod((base + "/file").c_str(), 0644);
    QCOMPARE(::chown((base + "/file").c_str(), 501, 0), 0);
    // The mode is back to 0644, so what fails now is the owner: user 501 can write the file.
    // Naming 501 on the next line makes the same file acceptable.
    QVERIFY(!isWritableOnlyByTrusted(base + "/file", std::nullopt));
    QVERIFY(isWritableOnlyByTrusted(base + "/file", uid_t(501)));
    // A folder on the way that others can change.
    QVERIFY(QDir().mkpath(dir.path() + "/open/inner"));
    QVERIFY(writeBytes(dir.path() + "/open/inner/file", "x", 0644));
    ::chmod((base + "/open").c_str(), 0777);
    // The file and its own folder are unchanged, but anyone may rename "inner" inside "open" and
    // put another folder in its place.
    QVERIFY(!isWritableOnlyByTrusted(base + "/open/inner/file", std::nullopt));
    ::chmod((base + "/open").c_str(), 01777);  // sticky and root-owned, like /tmp
    // With the sticky bit, others can still add entries but cannot rename or remove those they do
    // not own, so "inner" stays put.
    QVERIFY(isWritableOnlyByTrusted(base + "/open/inner/file", std::nullopt));
    ::chmod((base + "/open").c_str(), 0777);
    // A link from a safe place to an unsafe one.
    QVERIFY(QFile::link(dir.path() + "/open/inner/file", dir.path() + "/link"));
    // The link lies in a private folder, but its target is reached through "open", which is 0777
    // again. The answer has to cover the target's path too.
    QVERIFY(!isWritableOnlyByTrusted(base + "/link", std::nullopt));
    QVERIFY(!isWritableOnlyByTrusted(base + "/missing", std::nullopt));
  }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ServiceCoreTest)
#include "test_service_core.moc"

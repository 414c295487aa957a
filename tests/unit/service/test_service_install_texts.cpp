// The property lists the installer writes, its group and user choice, and the values the client
// repeats from the service's table.
#include <grp.h>

#include <QtTest>
#include <cstdlib>

#include "service_install.h"
#include "service_paths.h"
#include "services/connection/macos_privileged_tun_service.h"
#include "utils/system_paths.h"

using namespace velloran;
using namespace velloran::service;
using Paths = VelloranServicePaths;

// The texts are compared whole, so a change in spacing, key order or line ends fails as well as a
// changed value.
class ServiceInstallTextsTest : public QObject {
  Q_OBJECT

  static std::string root() { return VELLORAN_SYSTEM_ROOT; }

  // The text "<unset>" removes the variable, while an empty value sets it to an empty string, so a
  // row can tell the two cases apart. The final 1 lets setenv overwrite what an earlier row left.
  static void setOrUnset(const char* name, const QString& value) {
    if (value == "<unset>") ::unsetenv(name);
    else ::setenv(name, value.toUtf8().constData(), 1);
  }

 private slots:
  void infoPlistGolden() {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>CFBundleName</key>\n"
        "  <string>Velloran Service</string>\n"
        "  <key>CFBundleDisplayName</key>\n"
        "  <string>Velloran Service</string>\n"
        "  <key>CFBundleIdentifier</key>\n"
        "  <string>app.velloran.client.service</string>\n"
        "  <key>CFBundleExecutable</key>\n"
        "  <string>velloran-service</string>\n"
        "  <key>CFBundleIconFile</key>\n"
        "  <string>AppIcon</string>\n"
        "  <key>CFBundlePackageType</key>\n"
        "  <string>XPC!</string>\n"
        "  <key>CFBundleInfoDictionaryVersion</key>\n"
        "  <string>6.0</string>\n"
        "</dict>\n"
        "</plist>";
    // The expected text has no newline after the closing tag, and adding one to the generator
    // would fail here.
    QCOMPARE(infoPlistText(), expected);
  }

  // Unlike the bundle's property list, this one contains paths, and each of them starts with the
  // build's system root. The literals are joined with root() at those places.
  void launchDaemonPlistGolden() {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>Label</key>\n"
        "  <string>app.velloran.client.service</string>\n"
        "  <key>AssociatedBundleIdentifiers</key>\n"
        "  <array>\n"
        "    <string>app.velloran.client</string>\n"
        "  </array>\n"
        "  <key>ProgramArguments</key>\n"
        "  <array>\n"
        "    <string>" + root() + "/Library/PrivilegedHelperTools/app.velloran.client.service.bundle/Contents/MacOS/velloran-service</string>\n"
        "  </array>\n"
        "  <key>GroupName</key>\n"
        "  <string>R&amp;D &lt;lab&gt;</string>\n"
        "  <key>ThrottleInterval</key>\n"
        "  <integer>1</integer>\n"
        "  <key>Sockets</key>\n"
        "  <dict>\n"
        "    <key>ControlSocket</key>\n"
        "    <dict>\n"
        "      <key>SockType</key>\n"
        "      <string>stream</string>\n"
        "      <key>SockPathName</key>\n"
        "      <string>" + root() + "/Library/Application Support/app.velloran.client/service/velloran-service.sock</string>\n"
        "      <key>SockPathOwner</key>\n"
        "      <integer>0</integer>\n"
        "      <key>SockPathGroup</key>\n"
        "      <integer>4294967294</integer>\n"
        "      <key>SockPathMode</key>\n"
        "      <integer>432</integer>\n"
        "    </dict>\n"
        "  </dict>\n"
        "  <key>StandardOutPath</key>\n"
        "  <string>" + root() + "/Library/Logs/app.velloran.client/service.stdout.log</string>\n"
        "  <key>StandardErrorPath</key>\n"
        "  <string>" + root() + "/Library/Logs/app.velloran.client/service.stderr.log</string>\n"
        "</dict>\n"
        "</plist>";
    // The group name has characters that XML reserves, so it must appear as "R&amp;D &lt;lab&gt;".
    // The group number is 2^32 - 2, which would print as -2 if it passed through a signed 32-bit
    // type. The socket mode 432 is decimal for octal 0660 (6 * 64 + 6 * 8), because a property
    // list integer is written in decimal.
    QCOMPARE(launchDaemonPlistText("R&D <lab>", 4294967294u), expected);
  }

  void runtimeGroupAndUser_data() {
    QTest::addColumn<QString>("serviceGid");
    QTest::addColumn<QString>("sudoGid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QString>("serviceUid");
    QTest::addColumn<QString>("sudoUid");
    QTest::addColumn<qint64>("uid");  // -1: none
    // The service's own variable is asked before sudo's, for the group and the user alike: 501 is
    // taken although sudo names 80 and 0.
    QTest::newRow("service values win") << "501" << "80" << 501u << "501" << "0" << qint64(501);
    QTest::newRow("empty falls through") << "" << "80" << 80u << "" << "502" << qint64(502);
    // "12x" is refused as a whole and not read as 12. With no sudo value behind it, there is no
    // user.
    QTest::newRow("text falls through") << "abc" << "20" << 20u << "12x" << "<unset>" << qint64(-1);
    // The group has a default, 20, while the user has none: a missing user is reported as such and
    // not guessed.
    QTest::newRow("neither set") << "<unset>" << "<unset>" << 20u << "<unset>" << "<unset>" << qint64(-1);
    // The strtoul family would accept these texts, since it skips leading spaces and takes a sign.
    // Here digits alone count, so both sources are passed over.
    QTest::newRow("signs and spaces") << "-5" << " 7" << 20u << "+3" << "-1" << qint64(-1);
    // 4294967296 is 2^32 and does not fit, so the group comes from sudo's 4294967295, the largest
    // 32-bit value. The user side refuses that same number, which equals -1 as a uid_t, and takes
    // sudo's 0. User 0 is a real answer, distinct from no user.
    QTest::newRow("beyond 32 bits") << "4294967296" << "4294967295" << 4294967295u << "4294967295" << "0"
                                    << qint64(0);
  }

  void runtimeGroupAndUser() {
    QFETCH(QString, serviceGid);
    QFETCH(QString, sudoGid);
    QFETCH(uint, gid);
    QFETCH(QString, serviceUid);
    QFETCH(QString, sudoUid);
    QFETCH(qint64, uid);
    // The environment belongs to the whole process. Each row sets or clears all four variables, so
    // neither the previous row nor the shell that started the test can leak in.
    setOrUnset("VELLORAN_SERVICE_GID", serviceGid);
    setOrUnset("SUDO_GID", sudoGid);
    setOrUnset("VELLORAN_SERVICE_UID", serviceUid);
    setOrUnset("SUDO_UID", sudoUid);
    QCOMPARE(runtimeGroupID(), gid);
    const auto user = installingUserID();
    QCOMPARE(user ? qint64(*user) : qint64(-1), uid);
  }

  void groupNameFromDatabase() {
    QCOMPARE(runtimeGroupName(0), std::string(Paths::rootGroupName));
    // No fixed number is certain to be free on every machine, so the search climbs from 47000
    // until the group database has no entry.
    gid_t unknown = 47000;
    while (::getgrgid(unknown)) ++unknown;
    // A group without a name falls back to "staff", which on macOS is the name of group 20, the
    // default in the table above.
    QCOMPARE(runtimeGroupName(unknown), std::string("staff"));
  }

  // The client has its own copies of these constants. This test ties them to the service's table,
  // so changing one side alone fails here. The table's paths include the system root, so the
  // client's go through systemPath before they are compared.
  void clientRepeatsTheServiceValues() {
    QCOMPARE(systemPath(MacosPrivilegedServiceConstants::kSocketPath), QString::fromUtf8(Paths::socketPath));
    QCOMPARE(systemPath(MacosPrivilegedServiceConstants::kCoreLogPath), QString::fromUtf8(Paths::singboxLogPath));
    QCOMPARE(MacosPrivilegedServiceConstants::kProtocolVersion, Paths::serviceProtocolVersion);
    QCOMPARE(MacosPrivilegedServiceConstants::kBuildMarker, QString::fromUtf8(Paths::serviceBuildMarker));
  }
};

QTEST_GUILESS_MAIN(ServiceInstallTextsTest)
#include "test_service_install_texts.moc"

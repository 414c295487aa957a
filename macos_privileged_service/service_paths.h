// Names, paths and numbers shared by velloran-service, velloran-service-install and
// velloran-service-uninstall. The desktop client repeats the socket path, the core log path,
// the protocol version and the build marker as literals; keep both sides in step.
#pragma once

#include <cstdint>

// Every absolute system path is prefixed with the system root: empty in a release build, a
// folder under the build tree in test builds. It comes from the build, never from the
// environment.
#ifndef VELLORAN_SYSTEM_ROOT
#error "VELLORAN_SYSTEM_ROOT must be defined by the build (empty in a release build)"
#endif

#define VELLORAN_SP_LABEL "app.velloran.client.service"
#define VELLORAN_SP_BUNDLE VELLORAN_SYSTEM_ROOT "/Library/PrivilegedHelperTools/" VELLORAN_SP_LABEL ".bundle"
#define VELLORAN_SP_CONTENTS VELLORAN_SP_BUNDLE "/Contents"
#define VELLORAN_SP_SUPPORT_ROOT VELLORAN_SYSTEM_ROOT "/Library/Application Support/app.velloran.client"
#define VELLORAN_SP_STATE_DIR VELLORAN_SP_SUPPORT_ROOT "/service"
#define VELLORAN_SP_LOG_DIR VELLORAN_SYSTEM_ROOT "/Library/Logs/app.velloran.client"
#define VELLORAN_SP_LEGACY_DIR VELLORAN_SYSTEM_ROOT "/tmp/velloran-service"

namespace velloran {

struct VelloranServicePaths {
  VelloranServicePaths() = delete;

  static constexpr char serviceLabel[] = VELLORAN_SP_LABEL;
  static constexpr int serviceProtocolVersion = 8;
  static constexpr char serviceBuildMarker[] = "macos-helper-v8-on-demand-socket";
  static constexpr char serviceSocketName[] = "ControlSocket";
  static constexpr std::int32_t serviceIdleTimeoutMilliseconds = 2000;
  static constexpr char bundleIdentifier[] = VELLORAN_SP_LABEL;
  static constexpr char associatedBundleIdentifier[] = "app.velloran.client";
  static constexpr char bundlePath[] = VELLORAN_SP_BUNDLE;
  static constexpr char contentsPath[] = VELLORAN_SP_CONTENTS;
  static constexpr char macosPath[] = VELLORAN_SP_CONTENTS "/MacOS";
  static constexpr char resourcesPath[] = VELLORAN_SP_CONTENTS "/Resources";
  static constexpr char targetBinaryPath[] = VELLORAN_SP_CONTENTS "/MacOS/velloran-service";
  static constexpr char targetIconPath[] = VELLORAN_SP_CONTENTS "/Resources/AppIcon.icns";
  static constexpr char plistPath[] =
      VELLORAN_SYSTEM_ROOT "/Library/LaunchDaemons/" VELLORAN_SP_LABEL ".plist";
  static constexpr char appSupportRoot[] = VELLORAN_SP_SUPPORT_ROOT;
  static constexpr char serviceStateDirectory[] = VELLORAN_SP_STATE_DIR;
  static constexpr char serviceLogDirectory[] = VELLORAN_SP_LOG_DIR;
  static constexpr char socketPath[] = VELLORAN_SP_STATE_DIR "/velloran-service.sock";
  static constexpr char serviceLogPath[] = VELLORAN_SP_LOG_DIR "/service.log";
  static constexpr char singboxLogPath[] = VELLORAN_SP_LOG_DIR "/singbox-output.log";
  static constexpr char serviceStdoutLogPath[] = VELLORAN_SP_LOG_DIR "/service.stdout.log";
  static constexpr char serviceStderrLogPath[] = VELLORAN_SP_LOG_DIR "/service.stderr.log";
  static constexpr char legacyRuntimeDirectory[] = VELLORAN_SP_LEGACY_DIR;
  static constexpr char legacySocketPath[] = VELLORAN_SP_LEGACY_DIR "/velloran-service.sock";

  // The uid of the user the service was installed for, in decimal, written by the installer.
  // Only root and that user may send commands; the file must be a root-owned regular file that
  // nobody else can write.
  static constexpr char installedUserRecordPath[] = VELLORAN_SP_STATE_DIR "/installed-user";

  // Owner group of the bundle, the LaunchDaemon property list and the installed executable.
#ifdef __APPLE__
  static constexpr char rootGroupName[] = "wheel";
#else
  static constexpr char rootGroupName[] = "root";
#endif
};

}  // namespace velloran

#undef VELLORAN_SP_LABEL
#undef VELLORAN_SP_BUNDLE
#undef VELLORAN_SP_CONTENTS
#undef VELLORAN_SP_SUPPORT_ROOT
#undef VELLORAN_SP_STATE_DIR
#undef VELLORAN_SP_LOG_DIR
#undef VELLORAN_SP_LEGACY_DIR

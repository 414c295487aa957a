// What velloran-service-install and velloran-service-uninstall do, as functions the two
// programs and their tests share. Plain C++ and POSIX; every tool is started by its absolute
// system path.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "service_log.h"
#include "service_paths.h"

namespace velloran::service {

inline constexpr char kInstallErrorDomain[] = "VelloranServiceInstall";
inline constexpr char kUninstallErrorDomain[] = "VelloranServiceUninstall";

// The tools, under the build's system root.
struct ServiceTools {
  ServiceTools() = delete;
  static constexpr char launchctl[] = VELLORAN_SYSTEM_ROOT "/bin/launchctl";
  static constexpr char cp[] = VELLORAN_SYSTEM_ROOT "/bin/cp";
  static constexpr char chmod[] = VELLORAN_SYSTEM_ROOT "/bin/chmod";
#ifdef __APPLE__
  static constexpr char chown[] = VELLORAN_SYSTEM_ROOT "/usr/sbin/chown";
#else
  static constexpr char chown[] = VELLORAN_SYSTEM_ROOT "/bin/chown";
#endif
  static constexpr char codesign[] = VELLORAN_SYSTEM_ROOT "/usr/bin/codesign";
};

using ToolResult = std::optional<ServiceError>;  // none: success

// Starts the tool and waits for it; a failure to start and its exit status are ignored.
void run(const std::string& tool, const std::vector<std::string>& arguments);

// Starts the tool and waits for it. A tool that cannot be started fails with its error; an exit
// status s other than 0 fails with code s and "<tool> <arguments> failed".
ToolResult runAndRequireSuccess(const std::string& tool, const std::vector<std::string>& arguments);

// Fails with code 3 when a symbolic link stands at the path (not followed).
ToolResult rejectSymlink(const std::string& path);

// rejectSymlink, create with missing parents (an existing directory is fine), rejectSymlink.
ToolResult createServiceDirectory(const std::string& path);

// VELLORAN_SERVICE_GID, then SUDO_GID, as an unsigned 32-bit decimal; else 20.
std::uint32_t runtimeGroupID();
// The group's name in the group database; "staff" without an entry or a name.
std::string runtimeGroupName(std::uint32_t gid);

// The user the service is installed for: VELLORAN_SERVICE_UID, then SUDO_UID; none without.
std::optional<std::uint32_t> installingUserID();

// Escapes &, < and > for XML text.
std::string xmlEscape(const std::string& text);

std::string infoPlistText();
std::string launchDaemonPlistText(const std::string& groupName, std::uint32_t gid);

// Replaces the file at the path with the text in one rename, mode 0644.
ToolResult writeFileAtomically(const std::string& path, const std::string& text);

// The installation; `programPath` is the installer's first command-line argument.
ToolResult install(const std::string& programPath);
ToolResult uninstall();

}  // namespace velloran::service

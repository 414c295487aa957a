// Starts, watches and stops the proxy core for TUN mode.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service_protocol.h"

namespace velloran::service {

class VelloranLogWriter;

inline constexpr char kCorePathSuffix[] = "/Contents/Resources/sing-box-bin/sing-box";
inline constexpr char kSupportDirectoryMarker[] = "/Library/Application Support/app.velloran.client/";
inline constexpr char kConfigFileSuffix[] = "/singbox-config.json";

// Last `maxLines` lines of the file ("\n"-separated, a trailing "\n" leaves an empty last
// line); invalid UTF-8 is decoded lossily; an unreadable file gives "".
std::string tailFile(const std::string& path, std::int64_t maxLines);

bool isAllowedSingboxPath(const std::string& path);
bool isAllowedSupportPath(const std::string& path);
bool isAllowedWorkingDirectory(const std::string& workingDirectory, const std::string& singboxPath);

// True when nobody but root and `user` can change what the path names: the file itself, every
// directory on the way to it, and the same for its resolved location. Sticky root-owned
// directories such as /tmp are fine (others cannot replace entries they do not own).
bool isWritableOnlyByTrusted(const std::string& path, std::optional<uid_t> user);

// The uid recorded in a root-owned regular file that nobody else can write, or none.
std::optional<uid_t> readInstalledUser(const std::string& path);

struct CoreChild;
struct OutputCopier;

class CoreSupervisor {
 public:
  struct Timing {
    std::chrono::milliseconds startupWait{800};
    std::chrono::milliseconds stopTimeout{2000};
    std::chrono::milliseconds stopCheckInterval{100};
  };

  // `installedUser` names the user besides root who may own the core and its configuration.
  CoreSupervisor(VelloranLogWriter& writer, std::function<void(const std::string&)> serviceLog,
                 std::function<std::optional<uid_t>()> installedUser, Timing timing);

  Json startCore(const Json& request);
  void stopCore();
  Json status();
  Json logsTail(const Json& request);

  bool coreRunning();
  // From now on no core is launched; called before the signal path stops the core for good.
  void beginShutdown();

 private:
  void onCoreExited(const std::shared_ptr<CoreChild>& child);
  Json lastStartLocked() const;

  VelloranLogWriter& writer_;
  std::function<void(const std::string&)> serviceLog_;
  std::function<std::optional<uid_t>()> installedUser_;
  Timing timing_;

  std::mutex mutex_;  // guards everything below; never held while sleeping, waiting or appending
  std::shared_ptr<CoreChild> coreProcess_;
  std::optional<pid_t> corePid_;
  std::shared_ptr<OutputCopier> coreLogPipe_;
  std::optional<std::string> coreLogPath_;
  std::map<std::string, std::string> lastStartMetadata_;
  bool shuttingDown_ = false;
};

}  // namespace velloran::service

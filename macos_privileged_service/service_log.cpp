/*
 * Writes timestamped service messages and keeps log files bounded by rotation. A message passes
 * from appendServiceLog through serviceLogLine, which stamps it in UTC, to one shared writer whose
 * mutex covers size check, rotation and writing together.
 */
#include "service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "service_paths.h"

namespace velloran::service {

std::string ServiceError::fullDescription() const {
  std::string text = domain + " error " + std::to_string(code);
  if (!description.empty()) text += ": " + description;
  return text;
}

VelloranLogWriter::VelloranLogWriter(std::uint64_t maxBytes, std::string queueLabel)
    : maxBytes_(maxBytes), queueLabel_(std::move(queueLabel)) {}

void VelloranLogWriter::append(std::string_view data, const std::string& path) {
  if (data.empty()) return;
  std::lock_guard lock(queue_);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // The size after the append decides: with a limit of 2097152, a file of 2097100 bytes takes 52
    // more but rotates for 53. One older file is kept, and data larger than the limit is still
    // written whole.
    if (static_cast<std::uint64_t>(st.st_size) + data.size() > maxBytes_) {
      const std::string rotated = path + ".1";
      ::unlink(rotated.c_str());
      ::rename(path.c_str(), rotated.c_str());
      const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
      if (created >= 0) ::close(created);
    }
  }
  // Opened anew for each append, so the data goes to the fresh file after a rotation.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  ::chmod(path.c_str(), 0640);
  if (fd < 0) return;
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Gives up on the remainder, so a full disk cannot trap the caller while it holds the lock.
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string utcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return buffer;
}

std::string serviceLogLine(std::string_view message) {
  std::string line = "[" + utcTimestamp() + "] [" + VelloranServicePaths::serviceLabel + "] ";
  line.append(message);
  line.push_back('\n');
  return line;
}

VelloranLogWriter& logWriter() {
  // Never destroyed: the core's output copier may still append while the process exits.
  static VelloranLogWriter* writer = new VelloranLogWriter;
  return *writer;
}

void appendServiceLog(std::string_view message) {
  struct stat st {};
  if (::lstat(VelloranServicePaths::serviceLogDirectory, &st) == 0 && S_ISLNK(st.st_mode)) return;
  logWriter().append(serviceLogLine(message), VelloranServicePaths::serviceLogPath);
}

}  // namespace velloran::service

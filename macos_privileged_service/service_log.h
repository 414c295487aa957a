// The service's log writer and the service log line.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velloran::service {

// An error as the service reports it: domain, code and description.
struct ServiceError {
  std::string domain;
  long code = 0;
  std::string description;

  std::string fullDescription() const;
};

inline constexpr char kPosixErrorDomain[] = "POSIX";

// Appends to the service log and the core log. Appends are serialised and each caller waits
// for its own append, so lines from several threads never interleave within one append.
class VelloranLogWriter {
 public:
  explicit VelloranLogWriter(std::uint64_t maxBytes = 2097152,
                             std::string queueLabel = "app.velloran.client.service.log-writer");

  // Rotates the file to path + ".1" first when the append would take it past maxBytes.
  // Failures are silent.
  void append(std::string_view data, const std::string& path);

  std::uint64_t maxBytes() const { return maxBytes_; }
  const std::string& queueLabel() const { return queueLabel_; }

 private:
  std::uint64_t maxBytes_;
  std::string queueLabel_;
  std::mutex queue_;
};

// "2024-05-01 12:00:00 +0000", the current time in UTC.
std::string utcTimestamp();

// "[" + timestamp + "] [" + service label + "] " + message + "\n".
std::string serviceLogLine(std::string_view message);

VelloranLogWriter& logWriter();

// Appends a service log line to the service log. Nothing is written while the log directory is
// a symbolic link: the service refuses to start then, and root must not write through it.
void appendServiceLog(std::string_view message);

}  // namespace velloran::service

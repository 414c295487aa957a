#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

using Json = nlohmann::ordered_json;

// A document the core would refuse; the text is what the core prints after "FATAL[0000] ".
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CheckResult {
  std::vector<std::string> warnings;  // deprecation notices, printed as WARN lines
};

// Validates a parsed document the way the 1.12 core's check does (as far as tests rely on it).
// Relative rule-set paths are resolved against workingDirectory. Throws ConfigError.
CheckResult checkDocument(const Json &doc, const std::string &configPath,
                          const std::filesystem::path &workingDirectory);

// Thread-safe log output, one flushed line per call, in the core's console form.
void setLogOptions(bool disabled, bool timestamp);
void logLine(const char *level, const std::string &message);
void rawLine(const std::string &text, bool toStdout);

struct InboundListener {
  std::string type;  // "socks", "http" or "mixed"
  std::string tag;
  int listenFd = -1;
};

// Serves one accepted connection on its own thread. refuse makes every relay fail.
void serveConnection(int clientFd, const InboundListener &inbound, bool refuse);

// True for literal IPv4 addresses in 127.0.0.0/8 and for "localhost".
bool isLoopbackDestination(const std::string &host, std::string &resolvedIpv4);

}  // namespace standin

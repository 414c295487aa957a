// Test stand-in for the sing-box core (1.12 forms).
//
//   sing-box check -c PATH   validate the document (reason on stderr, exit 1 when invalid)
//   sing-box run -c PATH     serve the socks/http/mixed inbounds on 127.0.0.0/8, relay directly
//   sing-box version
//
// Relative paths in the document resolve against the working directory, like the real core.
// Every call is appended as one JSON line to "sing-box-standin-calls.log" beside the document.
// Fault modes come from "sing-box-standin.json" beside the document (all keys optional):
//   "exitAfterMs": N, "exitCode": K     run exits with K after N ms
//   "ignoreSigterm": true                run ignores SIGTERM
//   "lines": ["text", {"text": "...", "afterMs": N, "stream": "stdout"}]
//                                        run prints these lines (stderr unless told)
//   "refuseRelay": true                  every relayed request is refused; run reads this key
//                                        again for each accepted connection, so a test can
//                                        flip it while the core runs (write the file whole,
//                                        e.g. by rename: an unreadable file keeps the last value)
//   "hangCheck": true                    check never answers
//   "checkResult": {"exitCode": K, "stdout": "...", "stderr": "..."}
//                                        check answers this instead of validating
// The relay never connects outside 127.0.0.0/8 and never resolves names other than localhost.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "standin.h"

using standin::Json;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

[[noreturn]] void fatal(const std::string &message) {
  std::fprintf(stderr, "FATAL[0000] %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::filesystem::path besideConfig(const std::string &configPath, const char *name) {
  return std::filesystem::path(configPath).parent_path() / name;
}

Json loadControl(const std::string &configPath) {
  const auto path = besideConfig(configPath, "sing-box-standin.json");
  std::ifstream in(path);
  if (!in) return Json::object();
  try {
    Json control = Json::parse(in);
    return control.is_object() ? control : Json::object();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "sing-box stand-in: bad control file %s: %s\n", path.c_str(), e.what());
    std::_Exit(2);
  }
}

// The control file's refuseRelay as it is now; a missing file clears it, an unreadable one
// keeps the last value instead of stopping a running core.
bool currentRefuseRelay(const std::string &configPath, bool last) {
  std::ifstream in(besideConfig(configPath, "sing-box-standin.json"));
  if (!in) return false;
  const Json control = Json::parse(in, nullptr, false);
  if (control.is_discarded() || !control.is_object()) return last;
  return control.value("refuseRelay", false);
}

void logCall(int argc, char **argv, const std::string &configPath) {
  Json call = {{"argv", Json::array()}, {"cwd", std::filesystem::current_path().string()}, {"pid", ::getpid()}};
  for (int i = 0; i < argc; ++i) call["argv"].push_back(argv[i]);
  const std::string line = call.dump() + "\n";
  const auto path = besideConfig(configPath, "sing-box-standin-calls.log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

Json loadDocument(const std::string &configPath) {
  std::ifstream in(configPath);
  if (!in) fatal("read config at " + configPath + ": open " + configPath + ": no such file or directory");
  std::stringstream text;
  text << in.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (const std::exception &e) {
    fatal("decode config at " + configPath + ": " + e.what());
  }
}

standin::CheckResult validate(const Json &doc, const std::string &configPath) {
  try {
    return standin::checkDocument(doc, configPath, std::filesystem::current_path());
  } catch (const standin::ConfigError &e) {
    fatal(e.what());
  }
}

int runCheck(const std::string &configPath, const Json &control) {
  if (control.value("hangCheck", false)) {
    for (;;) ::pause();
  }
  if (auto it = control.find("checkResult"); it != control.end() && it->is_object()) {
    const std::string out = it->value("stdout", ""), err = it->value("stderr", "");
    if (!out.empty()) std::fprintf(stdout, "%s\n", out.c_str());
    if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
    return it->value("exitCode", 1);
  }
  const Json doc = loadDocument(configPath);
  for (const auto &w : validate(doc, configPath).warnings) std::fprintf(stderr, "WARN[0000] %s\n", w.c_str());
  return 0;
}

struct TimedLine {
  long long atMs;
  std::string text;
  bool toStdout;
};

int openListener(const Json &inbound, const std::string &type, const std::string &tag) {
  const std::string where = "start service: start inbound/" + type + "[" + tag + "]: ";
  const std::string listen = inbound.value("listen", "");
  std::string ipv4;
  if (!standin::isLoopbackDestination(listen, ipv4)) fatal(where + "the test core listens only on 127.0.0.0/8, not \"" + listen + "\"");
  const int port = inbound.value("listen_port", 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    fatal(where + "listen tcp " + ipv4 + ":" + std::to_string(port) + ": bind: address already in use");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  standin::logLine("INFO", "inbound/" + type + "[" + tag + "]: tcp server started at " + ipv4 + ":" +
                               std::to_string(ntohs(addr.sin_port)));
  return fd;
}

int runCore(const std::string &configPath, const Json &control) {
  const auto started = std::chrono::steady_clock::now();
  const Json doc = loadDocument(configPath);
  const auto check = validate(doc, configPath);
  const Json log = doc.contains("log") ? doc["log"] : Json::object();
  standin::setLogOptions(log.value("disabled", false), log.value("timestamp", false));
  for (const auto &w : check.warnings) standin::logLine("WARN", w);

  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) fatal("pipe failed");
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, control.value("ignoreSigterm", false) ? SIG_IGN : onSignal);

  std::vector<standin::InboundListener> inbounds;
  for (const auto &in : doc.value("inbounds", Json::array())) {
    const std::string type = in.value("type", ""), tag = in.value("tag", "");
    if (type == "tun") {
      // No interface is created; the line is what readiness checks look for.
      standin::logLine("INFO", "inbound/tun[" + tag + "]: started at utun9");
    } else if (type == "socks" || type == "http" || type == "mixed") {
      inbounds.push_back({type, tag, openListener(in, type, tag)});
    } else {
      standin::logLine("WARN", "inbound/" + type + "[" + tag + "]: not served by the test core");
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char startedText[64];
  std::snprintf(startedText, sizeof startedText, "sing-box started (%.3fs)", secs);
  standin::logLine("INFO", startedText);

  std::vector<TimedLine> pending;
  for (const auto &line : control.value("lines", Json::array())) {
    if (line.is_string()) {
      pending.push_back({0, line.get<std::string>(), false});
    } else if (line.is_object()) {
      pending.push_back({line.value("afterMs", 0LL), line.value("text", ""), line.value("stream", "") == "stdout"});
    }
  }
  const long long exitAfter = control.value("exitAfterMs", -1LL);
  const int exitCode = control.value("exitCode", 0);
  bool refuse = control.value("refuseRelay", false);

  for (;;) {
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->atMs <= now) {
        standin::rawLine(it->text, it->toStdout);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    if (exitAfter >= 0 && now >= exitAfter) {
      std::fflush(nullptr);
      std::_Exit(exitCode);
    }
    long long wait = -1;
    for (const auto &p : pending) wait = wait < 0 ? p.atMs - now : std::min(wait, p.atMs - now);
    if (exitAfter >= 0) wait = wait < 0 ? exitAfter - now : std::min(wait, exitAfter - now);

    std::vector<pollfd> fds{{g_signalPipe[0], POLLIN, 0}};
    for (const auto &in : inbounds) fds.push_back({in.listenFd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), wait < 0 ? -1 : static_cast<int>(std::max(0LL, wait))) < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      refuse = currentRefuseRelay(configPath, refuse);
      standin::serveConnection(client, inbounds[i - 1], refuse);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "version") {
    std::printf("sing-box version 1.12.0 (test stand-in)\n");
    return 0;
  }
  std::string configPath;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-c") configPath = argv[i + 1];
  }
  if ((command != "check" && command != "run") || configPath.empty()) {
    std::fprintf(stderr, "usage: sing-box check|run -c PATH\n");
    return 1;
  }
  logCall(argc, argv, configPath);
  const Json control = loadControl(configPath);
  return command == "check" ? runCheck(configPath, control) : runCore(configPath, control);
}

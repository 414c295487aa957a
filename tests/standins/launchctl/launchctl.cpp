// Test stand-in for launchctl, as far as the service tools use it:
//
//   launchctl bootstrap system <plist>
//   launchctl bootout system <plist> | launchctl bootout system/<label>
//   launchctl enable system/<label> | launchctl disable system/<label>
//   launchctl print system/<label>
//
// Each call is passed to the launchd stand-in (velloran-launchd) over its control socket and
// appended to <root>/var/log/launchctl-standin.log. An error reply "error <code> <text>" exits
// with <code> after the real tool's message on standard error. Fault mode: a line
// "<verb> <code>" in <root>/var/db/launchctl-standin.fail makes that verb fail with <code>.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unix_socket.h"
#include "velloran_build_settings.h"

namespace {

const std::string kRoot = velloran::build::kSystemRoot;

void logCall(const std::vector<std::string>& args) {
  std::error_code ec;
  const std::string path = kRoot + "/var/log/launchctl-standin.log";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::app);
  for (std::size_t i = 0; i < args.size(); ++i) out << (i ? " " : "") << args[i];
  out << "\n";
}

int injectedFailure(const std::string& verb) {
  std::ifstream in(kRoot + "/var/db/launchctl-standin.fail");
  std::string name;
  int code = 0;
  while (in >> name >> code)
    if (name == verb) return code;
  return 0;
}

std::string failureTitle(const std::string& verb) {
  if (verb == "bootstrap") return "Bootstrap failed";
  if (verb == "bootout") return "Boot-out failed";
  if (verb == "enable") return "Enable failed";
  if (verb == "disable") return "Disable failed";
  return "Could not find service";
}

int usage() {
  std::fprintf(stderr, "Usage: launchctl <subcommand> ... | help [subcommand]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  logCall(args);
  if (args.empty()) return usage();
  const std::string& verb = args[0];
  std::string target;
  if ((verb == "bootstrap" || verb == "bootout") && args.size() == 3 && args[1] == "system") {
    target = args[2];
  } else if ((verb == "bootout" || verb == "enable" || verb == "disable" || verb == "print") && args.size() == 2 &&
             args[1].rfind("system/", 0) == 0) {
    target = args[1];
  } else {
    return usage();
  }
  if (const int code = injectedFailure(verb); code != 0) {
    std::fprintf(stderr, "%s: %d: injected failure\n", failureTitle(verb).c_str(), code);
    return code;
  }
  const int fd = velloran::test::connectUnixSocket(kRoot + "/var/run/velloran-launchd.sock");
  if (fd < 0) {
    std::fprintf(stderr, "%s: 5: Input/output error (launchd is not reachable)\n", failureTitle(verb).c_str());
    return 5;
  }
  const std::string line = verb + " " + target + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    ::close(fd);
    return 5;
  }
  std::string reply;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
  ::close(fd);
  if (reply == "ok" || reply.rfind("ok ", 0) == 0) {
    if (verb == "print") std::printf("%s\n", reply.size() > 3 ? reply.substr(3).c_str() : "");
    return 0;
  }
  int code = 5;
  std::string text = "Input/output error";
  if (reply.rfind("error ", 0) == 0) {
    std::istringstream in(reply.substr(6));
    in >> code;
    std::getline(in >> std::ws, text);
  }
  if (verb == "print") {
    std::fprintf(stderr, "Could not find service \"%s\" in domain for system\n", target.substr(7).c_str());
  } else {
    std::fprintf(stderr, "%s: %d: %s\n", failureTitle(verb).c_str(), code, text.c_str());
  }
  return code == 0 ? 5 : code;
}

// Test stand-in for macOS networksetup: the proxy commands the client uses, with the tool's
// output formats. Setting an endpoint also switches that proxy on; switching a proxy off keeps
// its server and port.
//
// Everything lives in the folder named by VELLORAN_NETWORKSETUP_DIR:
//   state.json     {"services": [{"name", "enabled", "web", "secureWeb", "socks"}]}, each kind
//                  {"enabled", "server", "port", "authenticated"}; rewritten (2-space JSON) on change
//   calls.log      one JSON array of the arguments per call
//   control.json   optional fault rules, tried in order:
//                  {"faults": [{"action": "fail"|"sleep"|"ignore"|"hang",
//                               "match": first argument, "service": second argument,
//                               "call": N (only the Nth call of the run), "times": N,
//                               "sleepMs": N, "exitCode": N, "stderr": text}]}
//                  "sleep" delays the call and goes on; "ignore" makes set commands succeed
//                  without changing anything; "fail" ends the call with the exit code;
//                  "hang" appends one line {"call", "pid", "args"} to hang.log and then waits,
//                  before the call changes anything, until it is killed (at most sleepMs,
//                  120 s unless told, then it fails), so a test knows where a kill lands.
//   counters.json  call count and how often each rule fired
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const char *const kKinds[] = {"web", "secureWeb", "socks"};

std::string g_dir;

std::string pathOf(const char *name) { return g_dir + "/" + name; }

class DirLock {
 public:
  DirLock() {
    fd_ = ::open(pathOf("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DirLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

Json readJson(const std::string &path, Json fallback) {
  std::ifstream in(path);
  if (!in) return fallback;
  try {
    return Json::parse(in);
  } catch (...) {
    return fallback;
  }
}

[[noreturn]] void failWith(const std::string &message, int code = 1) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(code);
}

// A file that cannot be written whole (a full disk) fails the call and keeps the old one.
void writeJson(const std::string &path, const Json &value) {
  const std::string tmp = path + ".tmp";
  bool written;
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << value.dump(2) << "\n";
    out.close();
    written = !out.fail();
  }
  if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    failWith("networksetup stand-in: cannot write " + path, 75);
  }
}

void appendLine(const std::string &path, const std::string &line) {
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

Json normalisedKind(const Json &kind) {
  const Json k = kind.is_object() ? kind : Json::object();
  return Json{{"enabled", k.value("enabled", false)},
              {"server", k.value("server", "")},
              {"port", k.value("port", 0)},
              {"authenticated", k.value("authenticated", false)}};
}

// The state in its one written form, so an unchanged state is byte-for-byte the same file.
Json normalisedState(const Json &raw) {
  Json services = Json::array();
  if (raw.is_object() && raw.contains("services") && raw["services"].is_array()) {
    for (const auto &s : raw["services"]) {
      if (!s.is_object()) continue;
      Json service{{"name", s.value("name", "")}, {"enabled", s.value("enabled", true)}};
      for (const char *kind : kKinds) service[kind] = normalisedKind(s.value(kind, Json::object()));
      services.push_back(service);
    }
  }
  return Json{{"services", services}};
}

struct Command {
  std::string kind;  // web, secureWeb or socks; empty for the listing
  enum { List, Get, SetEndpoint, SetState } op;
};

bool parseCommand(const std::string &flag, Command &cmd) {
  static const struct {
    const char *prefix;
    const char *kind;
  } kinds[] = {{"webproxy", "web"}, {"securewebproxy", "secureWeb"}, {"socksfirewallproxy", "socks"}};
  if (flag == "-listallnetworkservices") {
    cmd = {"", Command::List};
    return true;
  }
  for (const auto &k : kinds) {
    const std::string name = k.prefix;
    if (flag == "-get" + name) cmd = {k.kind, Command::Get};
    else if (flag == "-set" + name) cmd = {k.kind, Command::SetEndpoint};
    else if (flag == "-set" + name + "state") cmd = {k.kind, Command::SetState};
    else continue;
    return true;
  }
  return false;
}

// Applies the fault rules; returns true when a set command must be ignored.
bool applyFaults(const std::vector<std::string> &args, long long callNumber, Json &counters) {
  const Json control = readJson(pathOf("control.json"), Json::object());
  const Json faults = control.is_object() ? control.value("faults", Json::array()) : Json::array();
  const bool isSet = !args.empty() && args[0].rfind("-set", 0) == 0;
  bool ignore = false;
  for (size_t i = 0; i < faults.size(); ++i) {
    const Json &rule = faults[i];
    if (!rule.is_object()) continue;
    if (rule.contains("match") && (args.empty() || args[0] != rule.value("match", ""))) continue;
    if (rule.contains("service") && (args.size() < 2 || args[1] != rule.value("service", ""))) continue;
    if (rule.contains("call") && rule.value("call", 0LL) != callNumber) continue;
    const std::string action = rule.value("action", "fail");
    if (action == "ignore" && !isSet) continue;
    const std::string key = std::to_string(i);
    const long long fired = counters["fired"].value(key, 0LL);
    if (rule.contains("times") && fired >= rule.value("times", 0LL)) continue;
    counters["fired"][key] = fired + 1;
    writeJson(pathOf("counters.json"), counters);
    if (action == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(rule.value("sleepMs", 3000)));
    } else if (action == "hang") {
      Json line{{"call", callNumber}, {"pid", static_cast<long long>(::getpid())}, {"args", args}};
      {
        DirLock lock;
        appendLine(pathOf("hang.log"), line.dump());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(rule.value("sleepMs", 120000)));
      failWith("networksetup stand-in: hung call was not killed");
    } else if (action == "ignore") {
      ignore = true;
      break;
    } else {
      failWith(rule.value("stderr", "networksetup stand-in: injected failure"), rule.value("exitCode", 1));
    }
  }
  return ignore;
}

Json *findService(Json &state, const std::string &name) {
  for (auto &s : state["services"]) {
    if (s["name"] == name) return &s;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  const char *dir = std::getenv("VELLORAN_NETWORKSETUP_DIR");
  if (!dir || !*dir) failWith("networksetup stand-in: VELLORAN_NETWORKSETUP_DIR is not set", 70);
  g_dir = dir;
  std::vector<std::string> args(argv + 1, argv + argc);

  long long callNumber;
  Json counters;
  {
    DirLock lock;
    Json line = Json::array();
    for (const auto &a : args) line.push_back(a);
    appendLine(pathOf("calls.log"), line.dump());
    counters = readJson(pathOf("counters.json"), Json::object());
    if (!counters.is_object()) counters = Json::object();
    if (!counters.contains("fired") || !counters["fired"].is_object()) counters["fired"] = Json::object();
    callNumber = counters.value("calls", 0LL) + 1;
    counters["calls"] = callNumber;
    writeJson(pathOf("counters.json"), counters);
  }
  // Outside the lock: a sleeping call must not hold up the next one.
  const bool ignoreSets = applyFaults(args, callNumber, counters);

  DirLock lock;
  const Json raw = readJson(pathOf("state.json"), Json::object());
  Json state = normalisedState(raw);
  Command cmd;
  if (args.empty() || !parseCommand(args[0], cmd)) {
    failWith("Error: " + (args.empty() ? std::string("no option") : args[0]) + " is not a valid option.");
  }
  if (cmd.op == Command::List) {
    std::printf("An asterisk (*) denotes that a network service is disabled.\n");
    for (const auto &s : state["services"]) {
      std::printf("%s%s\n", s["enabled"].get<bool>() ? "" : "*", s["name"].get<std::string>().c_str());
    }
    return 0;
  }
  if (args.size() < 2) failWith("Error: missing network service.");
  Json *service = findService(state, args[1]);
  if (!service) {
    std::printf("** Error: The parameters were not valid.\n");
    failWith(args[1] + " is not a recognized network service.", 4);
  }
  Json &kind = (*service)[cmd.kind];
  switch (cmd.op) {
    case Command::Get:
      std::printf("Enabled: %s\nServer: %s\nPort: %lld\nAuthenticated Proxy Enabled: %d\n",
                  kind["enabled"].get<bool>() ? "Yes" : "No", kind["server"].get<std::string>().c_str(),
                  kind["port"].get<long long>(), kind["authenticated"].get<bool>() ? 1 : 0);
      return 0;
    case Command::SetEndpoint: {
      if (args.size() != 4 && args.size() != 7) failWith("Error: wrong number of arguments.");
      char *end = nullptr;
      const long port = std::strtol(args[3].c_str(), &end, 10);
      if (args[3].empty() || *end || port < 0 || port > 65535) failWith("Error: " + args[3] + " is not a valid port.");
      if (ignoreSets) return 0;
      kind["server"] = args[2];
      kind["port"] = port;
      kind["enabled"] = true;
      if (args.size() == 7) kind["authenticated"] = args[4] == "on";
      break;
    }
    case Command::SetState:
      if (args.size() != 3 || (args[2] != "on" && args[2] != "off")) failWith("Error: state must be on or off.");
      if (ignoreSets) return 0;
      kind["enabled"] = args[2] == "on";
      break;
    case Command::List:
      break;
  }
  if (state != raw) writeJson(pathOf("state.json"), state);
  return 0;
}

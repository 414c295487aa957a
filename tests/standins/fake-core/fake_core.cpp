// velloran-fake-core: behaves like the proxy core as far as the service sees it. Started as
// "<path> run -c <config>" in a folder holding "fake-core.control", whose lines steer it:
//   lines N       print N numbered lines
//   tun           print the TUN inbound start line
//   invalid-utf8  print a line with bytes that are not UTF-8
//   exit N        end at once with status N
//   ignore-term   ignore SIGTERM (only SIGKILL ends it)
// Without "exit" it runs until SIGTERM and then ends with status 0.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

volatile sig_atomic_t terminated = 0;

void say(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

int inheritedDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd > 2 && fd != own) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? " " : "") + argv[i];
  char cwd[4096] = "?";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '?';
  say("fake-core starting args=" + args + " cwd=" + cwd);
  say("fake-core inherited-fds=" + std::to_string(inheritedDescriptors()) +
      " listen-env=" + (std::getenv("LISTEN_FDS") ? "set" : "unset"));

  bool ignoreTerm = false;
  std::ifstream control("fake-core.control");
  std::string line;
  while (std::getline(control, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "lines") {
      int n = 0;
      words >> n;
      for (int i = 1; i <= n; ++i) say("fake-core line " + std::to_string(i));
    } else if (word == "tun") {
      say("INFO inbound/tun[tun-in]: started at tun0");
    } else if (word == "invalid-utf8") {
      say("fake-core bytes \xff\xfe end");
    } else if (word == "exit") {
      int code = 0;
      words >> code;
      say("fake-core exiting with " + std::to_string(code));
      return code;
    } else if (word == "ignore-term") {
      ignoreTerm = true;
    }
  }

  struct sigaction action {};
  action.sa_handler = ignoreTerm ? SIG_IGN : [](int) { terminated = 1; };
  ::sigaction(SIGTERM, &action, nullptr);
  say("fake-core running");
  while (!terminated) ::pause();
  say("fake-core stopping");
  return 0;
}

// Test stand-in for osascript, for the one script the client runs:
//
//   osascript -e 'do shell script "<command>" with administrator privileges with prompt "<prompt>"'
//
// Both texts are AppleScript string literals (backslash and double quote escaped with a
// backslash). The approved command runs with /bin/sh as the caller (root in the tests), as the
// administrator dialog would after the user approved it. Its standard output is printed; a
// non-zero status ends in "execution error: <its standard error> (<status>)" and status 1.
// Every call is appended to <root>/var/log/osascript-standin.log as "prompt: ..." and
// "command: ..." lines. <root>/var/db/osascript-standin holds the fault mode:
//   cancel   the user declines: "execution error: User canceled. (-128)", status 1
//   hang     the dialog never closes (sleeps 120 s)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "velloran_build_settings.h"

extern char** environ;

namespace {

const std::string kRoot = velloran::build::kSystemRoot;

// Reads a string literal at `pos`; advances past it.
std::optional<std::string> readLiteral(std::string_view script, std::size_t* pos) {
  if (*pos >= script.size() || script[*pos] != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = *pos + 1; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '"') {
      *pos = i + 1;
      return text;
    }
    if (c == '\\') {
      if (i + 1 >= script.size() || (script[i + 1] != '\\' && script[i + 1] != '"')) return std::nullopt;
      text.push_back(script[++i]);
      continue;
    }
    text.push_back(c);
  }
  return std::nullopt;
}

bool consume(std::string_view script, std::size_t* pos, std::string_view word) {
  if (script.substr(*pos, word.size()) != word) return false;
  *pos += word.size();
  return true;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

int syntaxError() {
  std::fprintf(stderr, "0:0: syntax error: A unknown token can't go here. (-2740)\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "-e") return syntaxError();
  const std::string_view script = argv[2];
  std::size_t pos = 0;
  if (!consume(script, &pos, "do shell script ")) return syntaxError();
  const auto command = readLiteral(script, &pos);
  if (!command || !consume(script, &pos, " with administrator privileges with prompt ")) return syntaxError();
  const auto prompt = readLiteral(script, &pos);
  if (!prompt || pos != script.size()) return syntaxError();

  {
    const std::string logPath = kRoot + "/var/log/osascript-standin.log";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
    std::ofstream out(logPath, std::ios::app);
    out << "prompt: " << *prompt << "\ncommand: " << *command << "\n";
  }

  const std::string mode = trimmed(readWhole(kRoot + "/var/db/osascript-standin"));
  if (mode == "cancel") {
    std::fprintf(stderr, "0:%zu: execution error: User canceled. (-128)\n", script.size());
    return 1;
  }
  if (mode == "hang") {
    ::sleep(120);
    return 1;
  }

  char outPath[] = "/tmp/osascript-standin-out-XXXXXX";
  char errPath[] = "/tmp/osascript-standin-err-XXXXXX";
  const int outFd = ::mkstemp(outPath);
  const int errFd = ::mkstemp(errPath);
  if (outFd < 0 || errFd < 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::string shell = "/bin/sh", flag = "-c", body = *command;
  char* childArgv[] = {shell.data(), flag.data(), body.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, childArgv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  if (rc == 0) {
    while (::waitpid(pid, &status, 0) < 0) {
    }
  }
  const std::string out = trimmed(readWhole(outPath));
  const std::string err = trimmed(readWhole(errPath));
  ::unlink(outPath);
  ::unlink(errPath);
  const int code = rc != 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code != 0) {
    std::fprintf(stderr, "0:%zu: execution error: %s (%d)\n", script.size(), err.c_str(), code);
    return 1;
  }
  if (!out.empty()) std::printf("%s\n", out.c_str());
  return 0;
}

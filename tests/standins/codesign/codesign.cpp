// Test stand-in for codesign: appends each call's arguments to
// <root>/var/log/codesign-standin.log and succeeds, or fails with status 1 while
// <root>/var/db/codesign-standin.fail exists.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "velloran_build_settings.h"

int main(int argc, char** argv) {
  const std::string root = velloran::build::kSystemRoot;
  const std::string logPath = root + "/var/log/codesign-standin.log";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
  {
    std::ofstream out(logPath, std::ios::app);
    for (int i = 1; i < argc; ++i) out << (i > 1 ? " " : "") << argv[i];
    out << "\n";
  }
  if (::access((root + "/var/db/codesign-standin.fail").c_str(), F_OK) == 0) {
    std::fprintf(stderr, "%s: injected signing failure\n", argc > 1 ? argv[argc - 1] : "codesign");
    return 1;
  }
  return 0;
}

// Checks that client/src/ includes only downwards:
//   main.cpp → ui/ → app/, screens/ → widgets/ → services/ → models/ → utils/, theme/, l10n/
// with services/ split into desktop/ → connection/ → backend/.
// Usage: velloran-layering <client/src>. Prints one line per broken rule and exits 1.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each folder may include besides itself. "." is main.cpp at the top of client/src/.
// This table is the rule; keep it short and one-way.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {".", {"ui", "app", "screens", "widgets", "services/desktop", "services/connection", "services/backend",
           "models", "utils", "theme", "l10n"}},
    {"ui", {"app", "screens", "widgets", "services/desktop", "services/connection", "services/backend", "models",
            "utils", "theme", "l10n"}},
    {"app", {"widgets", "services/desktop", "services/connection", "services/backend", "models", "utils", "theme",
             "l10n"}},
    {"screens", {"widgets", "services/desktop", "services/connection", "services/backend", "models", "utils",
                 "theme", "l10n"}},
    {"widgets", {"services/desktop", "services/connection", "services/backend", "models", "utils", "theme", "l10n"}},
    {"services/desktop", {"services/connection", "services/backend", "models", "utils", "theme", "l10n"}},
    {"services/connection", {"services/backend", "models", "utils", "theme", "l10n"}},
    {"services/backend", {"models", "utils", "theme", "l10n"}},
    {"models", {"utils", "theme", "l10n"}},
    {"utils", {}},
    {"theme", {}},
    {"l10n", {}},
};

// The folder a path under client/src/ belongs to: its first component, or the first two
// under services/. Empty when the path is not in any folder of the table.
std::string layerOf(const std::string &path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) return ".";
  const std::string top = path.substr(0, slash);
  if (top == "services") {
    const auto next = path.find('/', slash + 1);
    if (next == std::string::npos) return "services";  // a file at services/'s top level
    return path.substr(0, next);
  }
  return top;
}

// A table that allows a circle would make the rule meaningless; find one before checking.
bool tableHasCircle(std::string &where) {
  std::map<std::string, int> mark;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<bool(const std::string &)> visit = [&](const std::string &node) {
    mark[node] = 1;
    path.push_back(node);
    const auto it = kAllowed.find(node);
    if (it != kAllowed.end()) {
      for (const auto &next : it->second) {
        if (mark[next] == 1) {
          where.clear();
          for (const auto &p : path) where += p + " → ";
          where += next;
          return true;
        }
        if (mark[next] == 0 && visit(next)) return true;
      }
    }
    path.pop_back();
    mark[node] = 2;
    return false;
  };
  for (const auto &[node, _] : kAllowed)
    if (mark[node] == 0 && visit(node)) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: velloran-layering <client/src>\n";
    return 2;
  }
  const fs::path root(argv[1]);
  if (!fs::is_directory(root)) {
    std::cerr << "not a folder: " << root << "\n";
    return 2;
  }
  std::string circle;
  if (tableHasCircle(circle)) {
    std::cerr << "the layering table itself has a circle: " << circle << "\n";
    return 1;
  }

  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext == ".h" || ext == ".cpp") files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());

  int broken = 0;
  int edges = 0;
  for (const auto &file : files) {
    const std::string from = layerOf(file);
    if (from == "services") {
      std::cout << "client/src/" << file << ": services/ holds no files of its own; put it in backend/, "
                << "connection/ or desktop/\n";
      ++broken;
      continue;
    }
    const auto rule = kAllowed.find(from);
    if (rule == kAllowed.end()) {
      std::cout << "client/src/" << file << ": folder '" << from << "' is not in the layering table\n";
      ++broken;
      continue;
    }
    std::ifstream in(root / file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1];
      // Bare names are generated headers or neighbours in the same folder.
      if (target.find('/') == std::string::npos) continue;
      const std::string to = layerOf(target);
      ++edges;
      if (to == from || rule->second.count(to)) continue;
      std::cout << "client/src/" << file << ":" << number << ": " << from << " may not include " << to << " (\""
                << target << "\"); includes run only downwards\n";
      ++broken;
    }
  }
  if (broken) {
    std::cout << broken << " broken layering rule(s)\n";
    return 1;
  }
  std::cout << "layering holds: " << files.size() << " files, " << edges << " folder includes checked\n";
  return 0;
}

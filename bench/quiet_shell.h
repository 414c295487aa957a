#pragma once

#include <memory>

#include "screens/shell/root_shell.h"
#include "utils/preference_store.h"

namespace velloran::bench {

// The signed-in shell's collaborators for the window benchmarks: nothing leaves the process.
// The engine never connects (or reports a connection from before, when `connected`), the
// account has no notices, the picker lists `nodes` loopback nodes and every probe answers 40 ms.
struct QuietShell {
  explicit QuietShell(int nodes = 2, bool connected = false);
  ~QuietShell();
  QuietShell(const QuietShell &) = delete;
  QuietShell &operator=(const QuietShell &) = delete;

  MemoryPreferenceStore prefs;
  ScopedPreferenceStore scopedPrefs{prefs};
  std::unique_ptr<RootShellState> state;
};

}  // namespace velloran::bench

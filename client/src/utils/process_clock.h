#pragma once

#include <optional>

namespace velloran {

// Milliseconds since this process started (the kernel's start time, to its 10 ms ticks), for
// start-up measurements of test builds and benchmarks; empty where /proc is not available.
std::optional<double> millisecondsSinceProcessStart();

}  // namespace velloran

#pragma once

// Timing helpers shared by the benchmarks: each result is reported as a multiple of a
// reference measured in the same run, never as a bare time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace velloran::bench {

// Median wall time of a few runs of work, in seconds: the reference a benchmark is set against.
template <typename Work>
double medianSeconds(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs the timed loop and reports its time per iteration as a multiple of the reference.
template <typename Work>
void timedAgainst(benchmark::State &state, const char *counter, double referenceSeconds, Work work) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) state.counters[counter] = elapsed / double(state.iterations()) / referenceSeconds;
}

}  // namespace velloran::bench

#pragma once

// Timing shared by the benchmarks: each result is reported as a multiple of a reference measured
// in the same run, never as a bare time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace velloran::bench {

inline double secondsOf(const std::function<void()> &work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double least(const std::vector<double> &times) { return *std::min_element(times.begin(), times.end()); }

// Each iteration runs the reference and then the work, both timed; the counter is the work's
// shortest time over the reference's. Taken in turn, the two see the same load on a shared
// machine, and the shortest run of each is the one the load disturbed least. The reference is
// timed on its second run, when the memory it writes is the allocator's already (the work's
// frees may have handed it back to the system). Only the work counts towards the benchmark's
// own time.
inline void timedAgainst(benchmark::State &state, const char *counter, const std::function<void()> &reference,
                         const std::function<void()> &work) {
  std::vector<double> referenceTimes;
  std::vector<double> workTimes;
  for (auto _ : state) {
    state.PauseTiming();
    reference();
    referenceTimes.push_back(secondsOf(reference));
    state.ResumeTiming();
    workTimes.push_back(secondsOf(work));
  }
  if (!workTimes.empty()) state.counters[counter] = least(workTimes) / least(referenceTimes);
}

}  // namespace velloran::bench

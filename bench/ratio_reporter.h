// Console reporters that also print, after all runs, a benchmark's time (or
// peak heap) as a ratio against a named baseline benchmark of the same
// binary.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace wyvo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "name / baseline = ratio" for every pair given.
  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    for (const auto& [name, baseline] : pairs) {
      const auto a = times_.find(name);
      const auto b = times_.find(baseline);
      if (a == times_.end() || b == times_.end() || b->second == 0) continue;
      std::printf("ratio %s / %s = %.2f\n", name.c_str(), baseline.c_str(), a->second / b->second);
    }
  }

  // Prints "name / bound_name = ratio" against a fixed time in nanoseconds.
  void PrintBoundRatio(const std::string& name, double bound_ns, const std::string& bound_name) const {
    const auto a = times_.find(name);
    if (a == times_.end()) return;
    std::printf("ratio %s / %s = %.2f\n", name.c_str(), bound_name.c_str(), a->second / bound_ns);
  }

 private:
  std::map<std::string, double> times_;
};

// The counter, in megabytes, through which a benchmark reports its peak heap.
inline constexpr char kPeakHeapCounter[] = "peak_heap_MB";

// Also keeps each run's peak heap, to print its ratio beside the time's.
class PeakReporter : public RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find(kPeakHeapCounter);
      if (it != run.counters.end()) peaks_[run.benchmark_name()] = it->second;
    }
    RatioReporter::ReportRuns(runs);
  }

  // Prints "peak heap ratio name / baseline = ratio".
  void PrintPeakRatio(const std::string& name, const std::string& baseline) const {
    auto a = peaks_.find(name), b = peaks_.find(baseline);
    if (a == peaks_.end() || b == peaks_.end() || b->second == 0) return;
    std::printf("peak heap ratio %s / %s = %.2f\n", name.c_str(), baseline.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> peaks_;
};

}  // namespace wyvo::bench

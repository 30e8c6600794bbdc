#pragma once
// Runs the registered benchmarks, each repeated (9 times unless the command
// line says otherwise), and prints after the console report the ratio of a
// benchmark's median to its reference's median, both from this same run:
//
//   ratio BM_WindowFFT/avx2 / BM_FFTW_r2c = 2.51 (median 78.7 us / 31.3 us)
//
// scripts/benchmarks.sh collects these lines into docs/performance.md.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Ratio {
  std::string name;
  std::string reference;
};

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (!median && !single) continue;
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      seconds_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median time of a benchmark in seconds, 0 when it did not run.
  double Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

inline void PrintRatios(const MedianReporter& reporter, const std::vector<Ratio>& ratios) {
  std::printf("\n");
  for (const Ratio& r : ratios) {
    const double a = reporter.Seconds(r.name), b = reporter.Seconds(r.reference);
    if (a <= 0 || b <= 0) continue;
    std::printf("ratio %s / %s = %.2f (median %.1f us / %.1f us)\n", r.name.c_str(),
                r.reference.c_str(), a / b, a * 1e6, b * 1e6);
  }
}

// Runs everything registered and prints the ratios; the reporter is handed
// back through `out` for figures of the caller's own.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         MedianReporter* out = nullptr) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  // Ours first, so that the same flags on the command line win.
  args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MedianReporter local;
  MedianReporter& reporter = out != nullptr ? *out : local;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter, ratios);
  return 0;
}

}  // namespace benchratio

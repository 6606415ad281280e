// A benchmark reporter that keeps each repetition's CPU time and, after the
// usual console report, prints a markdown table: each figure's median and
// range beside its floor's, their ratio, and the target ratio it is held to.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace sv::bench {

struct Comparison {
  std::string figure;     // what the row says it measures
  std::string benchmark;  // registered name of the figure's benchmark
  std::string floor;      // registered name of its floor's benchmark
  double target = 0.0;    // highest ratio allowed; 0 for none
};

class RatioTableReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioTableReporter(std::vector<Comparison> rows);

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<Comparison> rows_;
  // Microseconds of CPU time per iteration, one entry per repetition.
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace sv::bench

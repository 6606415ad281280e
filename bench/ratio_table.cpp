/*
 * Gathers CPU times while the benchmarks run and joins them into table rows at the end. ReportRuns
 * files each time in times_ under the run's function name, and Finalize looks up both names of a
 * Comparison there, so these must match exactly. Both overrides call ConsoleReporter first, which
 * keeps the table after the usual output.
 */
#include "bench/ratio_table.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace sv::bench {

namespace {

constexpr double kMicrosecondsPer[] = {1e-3, 1.0, 1e3, 1e6};  // by benchmark::TimeUnit

// Needs at least one value, which holds because entries in times_ are created only by a push_back.
// Four values give middle 2 and average indexes 1 and 2.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// "median [lowest–highest]", in microseconds.
std::string Summary(const std::vector<double>& values) {
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  return Format("%.1f µs [%.1f–%.1f]", Median(values), *lowest, *highest);
}

}  // namespace

RatioTableReporter::RatioTableReporter(std::vector<Comparison> rows) : rows_(std::move(rows)) {}

void RatioTableReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregate runs (mean, median, deviation) would otherwise count as extra repetitions.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime() * kMicrosecondsPer[run.time_unit]);
  }
}

void RatioTableReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  out << "\n| figure | median [range] | floor | floor median [range] | ratio | target |\n"
      << "|---|---|---|---|---|---|\n";
  for (const Comparison& row : rows_) {
    const auto figure = times_.find(row.benchmark);
    const auto floor = times_.find(row.floor);
    // A benchmark that was filtered out or failed has no times, so its row is dropped.
    if (figure == times_.end() || floor == times_.end()) continue;
    const double ratio = Median(figure->second) / Median(floor->second);
    std::string target = "—";
    // The unrounded ratio is compared: 1.504 against a target of 1.5 prints as 1.50× but is
    // missed.
    if (row.target > 0) target = Format("≤ %.1f×: ", row.target) + (ratio <= row.target ? "met" : "missed");
    out << "| " << row.figure << " | " << Summary(figure->second) << " | " << row.floor << " | "
        << Summary(floor->second) << " | " << Format("%.2f×", ratio) << " | " << target << " |\n";
  }
  out.flush();
}

}  // namespace sv::bench

// Figures over a set of round durations: quartiles and an interval for the median that assume
// nothing about how the durations are distributed, so that they hold for noisy rounds too.
#pragma once

#include <optional>
#include <vector>

namespace rvreport {

// The p-quantile (0 <= p <= 1) of `sorted` (ascending, not empty), interpolated linearly between
// the order statistics at (n - 1) p: the median for p = 0.5, the quartiles for 0.25 and 0.75.
[[nodiscard]] double Quantile(const std::vector<long long>& sorted, double p);

[[nodiscard]] double Median(std::vector<long long> values);

// The chance that an interval covers the median: each median's is 97.5 %, so that the ratio of two
// medians, taken from both intervals' ends, holds with at least 95 %.
constexpr double kMedianCoverage = 0.975;

struct Interval {
  double low = 0, high = 0;
};

// The order statistics x(k) and x(n + 1 - k) of `sorted`, k the largest for which the median lies
// between them with at least kMedianCoverage whatever the distribution (the count of values below
// the median is binomial, n and 1/2). None for fewer than 7 values: no such k.
[[nodiscard]] std::optional<Interval> MedianInterval(const std::vector<long long>& sorted);

}  // namespace rvreport

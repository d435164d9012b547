// Figures over a set of round durations: quartiles and an interval for the median that assume
// nothing about how the durations are distributed, so that they hold for noisy rounds too.
#pragma once

#include <cstddef>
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

// Whether `value` is far out from the values whose quartiles are `q1` and `q3`, as a box plot marks
// them: below Q1 - 3 IQR or above Q3 + 3 IQR, and farther than `slack` from the quartile too, so that
// rounds alike but for the clock's resolution (an IQR of 0) are not marked.
[[nodiscard]] bool FarOut(double value, double q1, double q3, double slack);

// The values a part of a level shift holds at least.
constexpr std::size_t kShiftPart = 3;

// Where `values`, in the order they were taken, shift level: the index of the first value of the
// later part, both parts at least kShiftPart long, every value of the one part above every value of
// the other (for values alike in any order, a chance of one in a thousand or less), and the parts'
// medians further apart than `slack` and than either part's IQR. Of several such splits, the one
// whose medians' difference, weighed by sqrt(k (n - k)), is largest. None where there is no shift.
[[nodiscard]] std::optional<std::size_t> LevelShift(const std::vector<long long>& values, double slack);

}  // namespace rvreport

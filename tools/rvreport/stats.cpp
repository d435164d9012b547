/*
 * Works out quantiles, a median interval, outliers and level shifts from the order of the values,
 * with no state kept between calls. Quantile and MedianInterval index straight into their input,
 * so the caller must sort it first. LevelShift instead needs the values in the order they were
 * taken, and sorts copies of each candidate part before handing them to Median and Quantile.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace rvreport {

double Quantile(const std::vector<long long>& sorted, double p) {
  const double at = static_cast<double>(sorted.size() - 1) * p;
  const auto below = static_cast<std::size_t>(std::floor(at));
  // At p = 1, `below` is already the last index; the cap keeps `above` inside the vector.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double lower = static_cast<double>(sorted[below]), upper = static_cast<double>(sorted[above]);
  return lower + (upper - lower) * (at - static_cast<double>(below));
}

double Median(std::vector<long long> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? static_cast<double>(values[middle])
                                : (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

std::optional<Interval> MedianInterval(const std::vector<long long>& sorted) {
  const std::size_t n = sorted.size();
  // The chance of j values below the median is C(n, j) / 2^n, summed up j by j; in logarithms,
  // as 2^n is past a double's range for a few thousand rounds.
  const double count = static_cast<double>(n);
  double below = 0;
  std::size_t k = 0;
  for (std::size_t j = 0; j < n / 2; ++j) {
    const double taken = static_cast<double>(j);
    below += std::exp(std::lgamma(count + 1) - std::lgamma(taken + 1) - std::lgamma(count - taken + 1) -
                      count * std::log(2.0));
    // Doubled because both tails count. For n = 7, j = 0 gives 2/128 = 0.016, within 0.025, so k =
    // 1; j = 1 gives 16/128 and stops.
    if (2 * below > 1 - kMedianCoverage) break;
    k = j + 1;
  }
  if (k == 0) return std::nullopt;
  return Interval{static_cast<double>(sorted[k - 1]), static_cast<double>(sorted[n - k])};
}

bool FarOut(double value, double q1, double q3, double slack) {
  // With an IQR of 10 and a slack of 50 the reach is 50, not 30; a value exactly at the reach is
  // not far out.
  const double reach = std::max(3 * (q3 - q1), slack);
  return value > q3 + reach || value < q1 - reach;
}

std::optional<std::size_t> LevelShift(const std::vector<long long>& values, double slack) {
  const std::size_t n = values.size();
  std::optional<std::size_t> best;
  double bestScore = 0;
  // Fewer than 2 * kShiftPart values leave no split to try.
  for (std::size_t k = kShiftPart; k + kShiftPart <= n; ++k) {
    std::vector<long long> before(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<long long> after(values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // Equal values at the boundary count as overlap.
    if (before.back() >= after.front() && after.back() >= before.front()) continue;  // they overlap
    const double apart = std::abs(Median(after) - Median(before));
    const double spread = std::max(Quantile(before, 0.75) - Quantile(before, 0.25),
                                   Quantile(after, 0.75) - Quantile(after, 0.25));
    if (apart <= slack || apart <= spread) continue;
    const double score = apart * std::sqrt(static_cast<double>(k) * static_cast<double>(n - k));
    // Strictly greater, so the earliest of equally scored splits stays.
    if (!best || score > bestScore) {
      best = k;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace rvreport

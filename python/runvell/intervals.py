"""The statistics of a row: the median of its paired ratios with a distribution-free 95 % interval,
and the verdict that interval gives against the row's bounds.

The interval is the one for a median that assumes nothing of the ratios' distribution: sorted,
the ratios at ranks k and n + 1 - k, with k the largest rank for which the chance that fewer than
k of n ratios fall below the true median (a binomial of n draws at one half) is at most 2.5 %. It
covers the median at least 95 % of the time whatever the noise looks like, as long as the pairs
are independent of one another. It needs at least 6 pairs; with fewer there is no interval.
No random numbers: the same pairs give the same interval.
"""
import math
import statistics

CONFIDENCE = 0.95
FEWEST_PAIRS = 6
# (lowest, highest) ratio to the kernel. Below the lowest, the program did less work than the kernel.
BOUNDS = {"native": (0.98, 1.02), "wine": (0.98, 1.02), "dosbox": (0.95, 1.05)}
# A counter form's cost against a register counter is measured to ±2 % (or to the row's cap).
COST_PRECISION = 2.0  # the fewest pairs for which a 95 % interval for the median exists


def binomial_below(k, n):
    """The chance that fewer than k of n fair coin tosses come up heads."""
    return sum(math.comb(n, i) for i in range(k)) / 2 ** n


def interval_ranks(n, confidence=CONFIDENCE):
    """(k, n + 1 - k), the 1-based ranks of the interval's ends among n sorted values, or None."""
    tail = (1 - confidence) / 2
    k = 0
    while binomial_below(k + 1, n) <= tail:
        k += 1
    return (k, n + 1 - k) if k >= 1 else None


def median_interval(values, confidence=CONFIDENCE):
    """{"point", "low", "high", "pairs"} of the values' median; low and high are None when there are
    too few values for an interval."""
    if not values:
        return {"point": None, "low": None, "high": None, "pairs": 0}
    ordered = sorted(values)
    ranks = interval_ranks(len(ordered), confidence)
    low, high = (ordered[ranks[0] - 1], ordered[ranks[1] - 1]) if ranks else (None, None)
    return {"point": statistics.median(ordered), "low": low, "high": high, "pairs": len(ordered)}


def pair_ratio(program_ms, kernel_ms):
    """One pair's ratio: the program's block over the kernel's block, which has as many rounds."""
    return sum(program_ms) / sum(kernel_ms)


def ratio_of(pair):
    """A pair's ratio: a duet's as its overlap gave it (its blocks' sums are not the rounds it
    compared), a pair of blocks' from its two blocks."""
    return pair["ratio"] if "overlap" in pair else pair_ratio(pair["program_ms"], pair["kernel_ms"])


def paired_estimate(pairs):
    """The estimate of a row from its pairs, each {"program_ms": [...], "kernel_ms": [...]}: every
    pair gives one ratio from its two sides, measured next to each other or at once, so whatever
    the machine did to both in those seconds cancels; the median of those ratios and its interval."""
    return median_interval([ratio_of(p) for p in pairs])


def verdict(low, high, bounds):
    """inside, below, above (the whole interval beyond a bound) or not resolved (it straddles a
    bound, or there is no interval)."""
    lowest, highest = bounds
    if low is None or high is None:
        return "not resolved"
    if high < lowest:
        return "below"
    if low > highest:
        return "above"
    if lowest <= low and high <= highest:
        return "inside"
    return "not resolved"


def decided(low, high, bounds):
    return verdict(low, high, bounds) != "not resolved"


def half_width_percent(low, high):
    """The interval's half width around its middle, in per cent: ±2 % is what the bounds need."""
    if low is None or high is None:
        return None
    return 100 * (high - low) / (high + low)

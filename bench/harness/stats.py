"""Summaries of rounds: the median to quote and the spread (minimum and maximum)."""
import statistics
from dataclasses import dataclass


@dataclass
class Summary:
    median: float
    low: float
    high: float
    count: int


def summarize(values):
    return Summary(statistics.median(values), min(values), max(values), len(values))


def paired_ratios(ours, theirs):
    """Round by round, so a drift of the machine's speed hits both sides of each ratio."""
    return [a / b for a, b in zip(ours, theirs)]


def percentile(sorted_values, fraction):
    """Nearest-rank percentile of an already sorted list."""
    if not sorted_values:
        raise ValueError("no values")
    rank = max(1, int(-(-fraction * len(sorted_values) // 1)))
    return sorted_values[min(rank, len(sorted_values)) - 1]

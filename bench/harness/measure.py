"""One row of the results: a figure of the service beside the same figure of its reference,
round by round, and the target it is held to."""
from dataclasses import dataclass, field

from stats import paired_ratios, summarize

# How a target reads the figures.
RATIO_AT_LEAST = "ratio_at_least"  # ours / reference >= value
RATIO_AT_MOST = "ratio_at_most"    # ours / reference <= value
BELOW = "below"                    # ours < value (in the measure's unit); the ratio is to the value
INFORMATION = "information"        # shown, held to nothing


@dataclass
class Measure:
    benchmark: str
    name: str
    unit: str
    reference_name: str
    target_kind: str
    target_value: float = 0.0
    ours: list = field(default_factory=list)
    reference: list = field(default_factory=list)
    load_average: float = 0.0
    note: str = ""

    def ratios(self):
        if self.target_kind == BELOW:
            return [v / self.target_value for v in self.ours]
        if not self.reference:
            return []
        return paired_ratios(self.ours, self.reference)

    def ratio_summary(self):
        ratios = self.ratios()
        return summarize(ratios) if ratios else None

    def target_text(self):
        if self.target_kind == RATIO_AT_LEAST:
            return f"ratio ≥ {self.target_value:g}"
        if self.target_kind == RATIO_AT_MOST:
            return f"ratio ≤ {self.target_value:g}"
        if self.target_kind == BELOW:
            return f"< {self.target_value:g} {self.unit}"
        return "—"

    def met(self):
        """True, False, or None when the row is held to nothing. Judged on the medians."""
        summary = self.ratio_summary()
        if self.target_kind == INFORMATION or summary is None:
            return None
        if self.target_kind == RATIO_AT_LEAST:
            return summary.median >= self.target_value
        if self.target_kind == RATIO_AT_MOST:
            return summary.median <= self.target_value
        return summarize(self.ours).median < self.target_value

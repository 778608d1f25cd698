"""The results file (a Markdown table) and the chart of the ratios."""
import os

from measure import BELOW, INFORMATION
from stats import summarize


def figure(value, unit):
    if unit in ("req/s", "lines/s", "instr"):
        return f"{value:,.0f}"
    if unit in ("ms", "µs"):
        return f"{value:.3f}"
    if unit in ("MiB", "s"):
        return f"{value:.2f}"
    return f"{value:g}"


def spread_text(values, unit):
    if not values:
        return "—"
    s = summarize(values)
    return f"{figure(s.median, unit)} ({figure(s.low, unit)}–{figure(s.high, unit)})"


def ratio_text(measure):
    s = measure.ratio_summary()
    if s is None:
        return "—"
    text = f"{s.median:.2f} ({s.low:.2f}–{s.high:.2f})"
    return text + " of budget" if measure.target_kind == BELOW else text


def met_text(measure):
    met = measure.met()
    return "—" if met is None else ("met" if met else "**missed**")


def markdown(measures, context, changes_text):
    lines = ["# Benchmark results", ""]
    lines += [f"- {key}: {value}" for key, value in context.items()]
    lines += ["", "Figures are the median of the rounds with the minimum–maximum in brackets; a ratio is",
              "taken round by round (service over reference, each pair run back to back, alternating",
              "which goes first) and summarized the same way. A target is judged on the median.", "",
              "| benchmark | measure | service | reference | ratio | target | met | load (1 min) |",
              "|---|---|---|---|---|---|---|---|"]
    for m in measures:
        reference = spread_text(m.reference, m.unit)
        if m.reference:
            reference = f"{m.reference_name}: {reference}"
        lines.append(f"| {m.benchmark} | {m.name} ({m.unit}) | {spread_text(m.ours, m.unit)} | {reference} | "
                     f"{ratio_text(m)} | {m.target_text()} | {met_text(m)} | {m.load_average:.2f} |")
    notes = [f"- {m.benchmark}, {m.name}: {m.note}" for m in measures if m.note]
    if notes:
        lines += ["", "Notes:", ""] + notes
    if changes_text:
        lines += ["", changes_text.rstrip()]
    return "\n".join(lines) + "\n"


def chart(measures, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = [m for m in measures if m.target_kind != INFORMATION and m.ratio_summary()]
    fig, ax = plt.subplots(figsize=(9, 0.6 * len(rows) + 1.5))
    for i, m in enumerate(rows):
        s = m.ratio_summary()
        colour = "tab:green" if m.met() else "tab:red"
        ax.barh(i, s.median, color=colour, alpha=0.8)
        ax.errorbar(s.median, i, xerr=[[s.median - s.low], [s.high - s.median]], color="black", capsize=3)
        ax.plot([m.target_value if m.target_kind != BELOW else 1.0] * 2, [i - 0.4, i + 0.4], color="black",
                linewidth=2)
        ax.text(s.median, i, f" {s.median:.2f}", va="center", ha="left", fontsize=8)
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([f"{m.benchmark}\n{m.name} ({m.target_text()})" for m in rows], fontsize=7)
    ax.invert_yaxis()
    ax.set_xlabel("ratio: service / reference (memory: service / budget); black bar = target")
    ax.set_title("PlivandHelperService against its references (green: target met)")
    fig.tight_layout()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fig.savefig(path, dpi=110)
    plt.close(fig)

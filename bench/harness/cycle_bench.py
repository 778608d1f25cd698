"""A start+stop cycle: POST /start of a sleeping child then POST /stop, on one kept-alive
connection, against a bare spawn, SIGKILL and wait of the same program. Both sides are timed
by small C++ programs, so the client's cost is alike."""
import statistics
import subprocess

from http_client import start_body
from machine import load_average
from measure import INFORMATION, RATIO_AT_MOST, Measure
from service import PORT

SCRIPT = "sleep:60000"


def per_cycle_seconds(command):
    out = subprocess.run(command, capture_output=True, text=True, check=True, timeout=300).stdout
    return statistics.median(float(line) for line in out.split())


def run(fixture, http_cycle, bare_cycle, rounds, cycles):
    bench = f"start+stop cycle (median of {cycles} per round)"
    cycle = Measure(bench, "cycle time", "ms", "bare spawn+kill+wait", RATIO_AT_MOST, 1.3,
                    load_average=load_average())
    http_only = Measure(bench, "of which HTTP: two POST /stop, no child", "ms", "—", INFORMATION,
                        load_average=cycle.load_average)
    ours = [http_cycle, str(cycles), str(PORT), start_body(fixture, SCRIPT).decode()]
    reference = [bare_cycle, str(cycles), fixture, SCRIPT]
    per_cycle_seconds([http_cycle, "20", str(PORT), start_body(fixture, SCRIPT).decode()])  # warm-up
    per_cycle_seconds([bare_cycle, "20", fixture, SCRIPT])
    for r in range(rounds):
        order = [("ours", ours), ("reference", reference)]
        if r % 2:
            order.reverse()
        for side, command in order:
            getattr(cycle, side).append(per_cycle_seconds(command) * 1000)
        http_only.ours.append(per_cycle_seconds([http_cycle, str(cycles), str(PORT), ""]) * 1000)
        print(f"  cycle round {r + 1}: {cycle.ours[-1]:.3f} vs {cycle.reference[-1]:.3f} ms "
              f"(HTTP alone {http_only.ours[-1]:.3f} ms)", flush=True)
    return [cycle, http_only]
